// Icons of a module's icon groups: found by name (a text, ASCII case not told apart) or by
// number, and one handle per module, group and size.
#include "win/Icons.h"
#include "win/Errors.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Module handles that are never loaded, only used as keys: module(5) is 0x50000.
HMODULE module(std::uintptr_t n)
{
    return reinterpret_cast<HMODULE>(0x10000 * n);
}

// Two icon directories of one image each.
const std::string kNumberedGroup("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\x10\0\0\0\1\0", 20);
// Both strings pass their length, 20, because they begin with zero bytes and the const char*
// constructor would stop at the first one.
const std::string kNamedGroup("\0\0\1\0\1\0\x20\x20\0\0\1\0\x20\0\x10\0\0\0\2\0", 20);

class IconsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qxwin::addResource(module(5), RT_GROUP_ICON, MAKEINTRESOURCEA(1), kNumberedGroup.data(),
                           kNumberedGroup.size());
        // The type is given as the text "#14". LoadIconW still finds this group below, so the text
        // form of the type number counts as the same type.
        qxwin::addResource(module(5), "#14", "SYSTEMTRAY", kNamedGroup.data(), kNamedGroup.size());
    }
    void TearDown() override { qxwin::removeResources(module(5)); }
};

TEST_F(IconsTest, AGroupIsFoundByItsNameOrItsNumber)
{
    struct tCase
    {
        const char* what;
        HMODULE module;
        LPCWSTR name;
        bool found;
        WORD id; // what the handle tells: 0 for a group found by name
    };
    const tCase cases[] = {
        {"a number", module(5), MAKEINTRESOURCEW(1), true, 1},
        {"a name", module(5), u"SYSTEMTRAY", true, 0},
        {"a name in other letter case", module(5), u"SystemTray", true, 0},
        {"a name the module lacks", module(5), u"NOSUCH", false, 0},
        {"a number the module lacks", module(5), MAKEINTRESOURCEW(2), false, 0},
        {"a number written as a text", module(5), u"1", false, 0},
        {"a name that is not ASCII", module(5), u"SYSTEMTR\u00c4Y", false, 0},
        {"a name in another module", module(6), u"SYSTEMTRAY", false, 0},
        {"a name among the system's icons", nullptr, u"SYSTEMTRAY", false, 0},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Cleared so that the error checked below can only come from this LoadIconW call.
        SetLastError(0);
        const HICON icon = LoadIconW(c.module, c.name);
        if (!c.found)
        {
            EXPECT_EQ(icon, nullptr);
            EXPECT_EQ(GetLastError(), 1814u);
            continue;
        }
        ASSERT_NE(icon, nullptr);
        HINSTANCE owner = nullptr;
        // Values describeIcon must overwrite, so a field left untouched shows up as a failure.
        WORD id = 99;
        int width = -1;
        ASSERT_TRUE(qxwin::describeIcon(icon, &owner, &id, &width));
        EXPECT_EQ(owner, c.module);
        EXPECT_EQ(id, c.id);
        // LoadIconW asks for no particular size, and the handle reports width 0.
        EXPECT_EQ(width, 0);
    }
}

TEST_F(IconsTest, OneHandleForEachGroupAndSize)
{
    const HICON named = LoadIconW(module(5), u"SYSTEMTRAY");
    ASSERT_NE(named, nullptr);
    // A name differing only in letter case returns the very same handle.
    EXPECT_EQ(LoadIconW(module(5), u"systemtray"), named);
    // The numbered group is a different group, so it gets a handle of its own.
    EXPECT_NE(LoadIconW(module(5), MAKEINTRESOURCEW(1)), named);
    const HANDLE small = LoadImageW(module(5), u"SYSTEMTRAY", IMAGE_ICON, 16, 16, 0);
    const HANDLE large = LoadImageW(module(5), u"SYSTEMTRAY", IMAGE_ICON, 32, 32, 0);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_NE(small, large);
    // Each size gets its own handle, apart from the one LoadIconW returned.
    EXPECT_NE(static_cast<HICON>(small), named);
    int width = 0;
    ASSERT_TRUE(qxwin::describeIcon(static_cast<HICON>(small), nullptr, nullptr, &width));
    EXPECT_EQ(width, 16);
    // A group that goes away takes its name along: a later look-up finds nothing.
    qxwin::removeResources(module(5));
    EXPECT_EQ(LoadIconW(module(5), u"SYSTEMTRAY"), nullptr);
}
} // namespace
