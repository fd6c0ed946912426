// Registered clipboard formats: one number per name whatever its letter case, numbers in the
// registered range, names read back as first registered.
#include "win/Clipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The buffer is sized to capacity and cut back to the count returned. With capacity 5 that is 4
// characters, since one place goes to the terminator.
std::string nameOf(UINT format, int capacity = 64)
{
    std::string name(static_cast<std::size_t>(capacity), '\0');
    const int length = GetClipboardFormatNameA(format, name.data(), capacity);
    name.resize(static_cast<std::size_t>(length));
    return name;
}

TEST(ClipboardFormatsTest, ANameHasOneNumberWhateverItsCase)
{
    const UINT first = RegisterClipboardFormatA("Test.Format.One");
    const UINT second = RegisterClipboardFormatA("Test.Format.Two");
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_NE(first, second);
    EXPECT_EQ(RegisterClipboardFormatA("test.format.ONE"), first);
    EXPECT_EQ(nameOf(first), "Test.Format.One") << "the spelling of the first registration";
    EXPECT_EQ(nameOf(first, 5), "Test") << "cut to fit with its terminator";
}

TEST(ClipboardFormatsTest, EmptyNamesAndUnregisteredNumbersAreRefused)
{
    // Empty and null names are refused with 0.
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
    EXPECT_EQ(RegisterClipboardFormatA(nullptr), 0u);
    // A predefined format and an unregistered number both have no name, and both give the empty
    // string.
    EXPECT_EQ(nameOf(CF_UNICODETEXT), "");
    EXPECT_EQ(nameOf(0xFFFF), "");
    char name[8];
    // A zero capacity copies nothing and returns 0, even for a registered name.
    EXPECT_EQ(GetClipboardFormatNameA(RegisterClipboardFormatA("x"), name, 0), 0);
}
} // namespace
