// Listing subkeys: order, the merged classes root, the 32-bit view, buffer sizes and rights.
#include "testsupport/TempFolder.h"

#include "registry/Store.h"

#include "win/FileErrors.h"
#include "win/Registry.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using QX::Registry::Hive;
using QX::Registry::Store;

namespace
{
// Each test points the registry at its own temporary folder through QX_REGISTRY_DIR, so keys
// written through Store by makeKeys are the keys the Win32 registry calls then open and list.
class SubkeyEnumerationTest : public ::testing::Test
{
protected:
    // SetUp runs after m_folder is built, so the exported path already exists; the overwrite flag
    // 1 replaces any value an earlier test left in the environment.
    void SetUp() override { setenv("QX_REGISTRY_DIR", m_folder.native().c_str(), 1); }
    void TearDown() override { unsetenv("QX_REGISTRY_DIR"); }

    // ASSERT_TRUE inside this void helper returns only from the helper, so a failed createKey
    // reports the failure but the calling test carries on.
    void makeKeys(Hive hive, const std::vector<std::u16string>& paths)
    {
        Store store(m_folder.native());
        for (const auto& path : paths)
            ASSERT_TRUE(store.createKey(hive, path).ok());
    }

    // Every name listed below a key, by index until the list ends.
    static std::vector<std::u16string> listed(HKEY root, const char16_t* path,
                                              REGSAM access = KEY_READ)
    {
        std::vector<std::u16string> names;
        HKEY key = nullptr;
        // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
        // returning void, and this one returns the list.
        EXPECT_EQ(RegOpenKeyExW(root, path, 0, access, &key), ERROR_SUCCESS);
        for (DWORD index = 0;; ++index)
        {
            char16_t name[256] = {};
            // The size is counted in characters and must be reset for each index, because the call
            // overwrites it with the length of the name it wrote, terminator excluded.
            DWORD size = 256;
            const LSTATUS status =
                RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
            // Running off the end of the list is the only expected stop; any other status is a
            // failure and also ends the loop, so a repeating error cannot spin forever.
            if (status == ERROR_NO_MORE_ITEMS)
                break;
            EXPECT_EQ(status, ERROR_SUCCESS);
            if (status != ERROR_SUCCESS)
                break;
            names.emplace_back(name, size);
        }
        RegCloseKey(key);
        return names;
    }

    QXTest::TempFolder m_folder{0};
};

TEST_F(SubkeyEnumerationTest, NamesComeInCaseBlindOrderWithTheirSpelling)
{
    // The keys are created in the order beta, Alpha, GAMMA, but the expected list is sorted
    // without regard to case (a, b, g) and keeps each name's spelling. Deep makes Alpha a parent
    // while GAMMA stays a leaf.
    makeKeys(Hive::LocalMachine, {u"Software\\Maker\\beta", u"Software\\Maker\\Alpha\\Deep",
                                  u"Software\\Maker\\GAMMA"});
    EXPECT_EQ(listed(HKEY_LOCAL_MACHINE, u"Software\\Maker"),
              (std::vector<std::u16string>{u"Alpha", u"beta", u"GAMMA"}));
    EXPECT_TRUE(listed(HKEY_LOCAL_MACHINE, u"Software\\Maker\\GAMMA").empty());
}

TEST_F(SubkeyEnumerationTest, TheClassesRootListsEachNameOfBothCopiesOnce)
{
    makeKeys(Hive::LocalMachine,
             {u"Software\\Classes\\CLSID\\{A}", u"Software\\Classes\\CLSID\\{B}"});
    // {b} and {B} are the same name when case is ignored, so the merged root lists three names,
    // not four.
    makeKeys(Hive::CurrentUser,
             {u"Software\\Classes\\CLSID\\{b}", u"Software\\Classes\\CLSID\\{C}"});
    const auto names = listed(HKEY_CLASSES_ROOT, u"CLSID");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], u"{A}");
    EXPECT_EQ(names[1], u"{b}"); // the user's copy hides the machine's
    EXPECT_EQ(names[2], u"{C}");
}

TEST_F(SubkeyEnumerationTest, The32BitViewListsItsOwnKeys)
{
    // Under the 32-bit view, Software\Maker resolves to Software\Wow6432Node\Maker, so each view
    // lists only the key made under its own branch.
    makeKeys(Hive::LocalMachine,
             {u"Software\\Maker\\Native", u"Software\\Wow6432Node\\Maker\\Legacy"});
    EXPECT_EQ(listed(HKEY_LOCAL_MACHINE, u"Software\\Maker", KEY_READ | KEY_WOW64_32KEY),
              (std::vector<std::u16string>{u"Legacy"}));
    EXPECT_EQ(listed(HKEY_LOCAL_MACHINE, u"Software\\Maker"),
              (std::vector<std::u16string>{u"Native"}));
}

TEST_F(SubkeyEnumerationTest, ASmallBufferAndAMissingRightAreRefused)
{
    makeKeys(Hive::LocalMachine, {u"Software\\Maker\\LongerName"});
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Maker", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // LongerName has ten characters. A size of 10 leaves no room for the terminator, so the call
    // fails with ERROR_MORE_DATA and reports the 11 characters it needs; 11 or 16 succeed and
    // report the length 10.
    char16_t name[16] = {};
    const struct
    {
        DWORD size;
        LSTATUS status;
        DWORD sizeAfter;
    } cases[] = {
        {10, ERROR_MORE_DATA, 11}, // ten characters and the terminator
        {11, ERROR_SUCCESS, 10},
        {16, ERROR_SUCCESS, 10},
    };
    for (const auto& expected : cases)
    {
        DWORD size = expected.size;
        EXPECT_EQ(RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
                  expected.status)
            << expected.size;
        EXPECT_EQ(size, expected.sizeAfter) << expected.size;
    }
    RegCloseKey(key);

    // KEY_QUERY_VALUE alone lacks the right to enumerate subkeys, so the open succeeds but listing
    // is refused.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Maker", 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    DWORD size = 16;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}
} // namespace
