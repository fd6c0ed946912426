// Module resources: found by module, type and name or id, loaded and locked as their bytes.

#include "win/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Never loaded, only used as keys for the resource table: module(2) is 0x20000.
HMODULE module(std::uintptr_t n)
{
    return reinterpret_cast<HMODULE>(0x10000 * n);
}

// Finds, loads and locks, then takes exactly SizeofResource bytes, because the stored data has no
// terminator.
std::string bytesOf(HMODULE m, HRSRC r)
{
    const void* data = LockResource(LoadResource(m, r));
    return std::string(static_cast<const char*>(data), SizeofResource(m, r));
}

class ResourcesTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        qxwin::removeResources(module(1));
        qxwin::removeResources(module(2));
        // The null module holds entries of its own, so it is cleared as well.
        qxwin::removeResources(nullptr);
    }
};

TEST_F(ResourcesTest, FindsByModuleTypeAndName)
{
    qxwin::addResource(module(1), "LOCA", "application_DEU", "one", 3);
    qxwin::addResource(module(2), "LOCA", "application_DEU", "two!", 4);
    qxwin::addResource(module(1), "PICTURE", MAKEINTRESOURCEA(101), "pic", 3);
    qxwin::addResource(nullptr, "STYLESHEET", "Default", "own", 3);

    struct tCase
    {
        HMODULE module;
        const char* type;
        const char* name;
        const char* bytes; // null: not found
    };
    // Types and names match regardless of letter case, a numeric id does not match its text form,
    // and entries under the null module are not seen from module(1).
    const tCase cases[] = {
        {module(1), "LOCA", "application_DEU", "one"},
        {module(2), "LOCA", "application_DEU", "two!"},
        {module(1), "loca", "Application_deu", "one"},
        {module(1), "PICTURE", MAKEINTRESOURCEA(101), "pic"},
        {module(1), "PICTURE", MAKEINTRESOURCEA(102), nullptr},
        {module(1), "PICTURE", "101", nullptr}, // a text is not an id
        {module(1), "LOCA", "application_FRA", nullptr},
        {module(3), "LOCA", "application_DEU", nullptr},
        {nullptr, "STYLESHEET", "default", "own"},
        {module(1), "STYLESHEET", "Default", nullptr},
    };
    for (const tCase& c : cases)
    {
        const HRSRC found = FindResourceA(c.module, c.name, c.type);
        if (!c.bytes)
        {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(bytesOf(c.module, found), c.bytes);
    }
}

TEST_F(ResourcesTest, KeepsACopyAndReplacesOnTheSameName)
{
    char data[] = "first";
    qxwin::addResource(module(1), "LOCA", "t", data, 5);
    // Changing the caller's buffer after the add leaves the stored copy as it was.
    std::memcpy(data, "XXXXX", 5);
    EXPECT_EQ(bytesOf(module(1), FindResourceA(module(1), "t", "LOCA")), "first");
    // "T" equals "t" when letter case is ignored, so this replaces the earlier data.
    qxwin::addResource(module(1), "LOCA", "T", "second", 6);
    EXPECT_EQ(bytesOf(module(1), FindResourceA(module(1), "t", "LOCA")), "second");
    // Removing a module's resources drops every entry it had.
    qxwin::removeResources(module(1));
    EXPECT_EQ(FindResourceA(module(1), "t", "LOCA"), nullptr);
}

TEST_F(ResourcesTest, NullArgumentsFindNothing)
{
    EXPECT_EQ(FindResourceA(module(1), nullptr, "LOCA"), nullptr);
    EXPECT_EQ(LoadResource(module(1), nullptr), nullptr);
    EXPECT_EQ(SizeofResource(module(1), nullptr), 0u);
    EXPECT_EQ(LockResource(nullptr), nullptr);
}
} // namespace
