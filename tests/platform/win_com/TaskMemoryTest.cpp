// Identifier text handed out in task memory.
#include "TestServerClass.h"

#include "win/ComMemory.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
TEST(TaskMemoryTest, IdentifierTextReadsBackAsTheSameIdentifier)
{
    const CLSID identifiers[] = {
        CLSID_TestServerObject,
        IID_IUnknown,
        {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}},
    };
    for (const CLSID& identifier : identifiers)
    {
        LPOLESTR text = nullptr;
        // The text is copied out of task memory and the memory freed before any check can stop the
        // loop. The 38 characters are two braces, 32 hexadecimal digits and four hyphens.
        ASSERT_EQ(StringFromCLSID(identifier, &text), S_OK);
        ASSERT_NE(text, nullptr);
        const std::u16string copy(text);
        CoTaskMemFree(text);
        EXPECT_EQ(copy.size(), 38u);
        EXPECT_EQ(copy.find_first_of(u"abcdef"), std::u16string::npos) << "upper case only";
        CLSID back{};
        EXPECT_EQ(CLSIDFromString(copy.c_str(), &back), S_OK);
        EXPECT_TRUE(back == identifier);
    }
}

TEST(TaskMemoryTest, NoPlaceForTheTextIsAnError)
{
    // With nowhere to put the text, the call answers E_INVALIDARG. A zero-byte allocation still
    // returns a pointer that must be freed, and freeing null is accepted.
    EXPECT_EQ(StringFromCLSID(IID_IUnknown, nullptr), E_INVALIDARG);
    void* empty = CoTaskMemAlloc(0);
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);
    CoTaskMemFree(nullptr);
}
} // namespace
