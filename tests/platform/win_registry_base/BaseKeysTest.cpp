// A new registry store looks like an installed system: the keys every program opens as parents
// without creating them are there, and making them never disturbs what a hive already holds.
#include "testsupport/TempFolder.h"

#include "registry/Store.h"

#include "win/Errors.h"
#include "win/Registry.h"

#include <cstdlib>
#include <gtest/gtest.h>

using QX::Registry::Hive;
using QX::Registry::Store;
using QX::Registry::Value;

namespace
{
class BaseKeysTest : public ::testing::Test
{
protected:
    void SetUp() override { setenv("QX_REGISTRY_DIR", m_folder.native().c_str(), 1); }
    void TearDown() override { unsetenv("QX_REGISTRY_DIR"); }

    QXTest::TempFolder m_folder{0};
};

TEST_F(BaseKeysTest, AnEmptyStoreOffersTheSystemsParentKeys)
{
    const struct
    {
        HKEY root;
        const char16_t* path;
    } parents[] = {
        {HKEY_LOCAL_MACHINE, u"SOFTWARE"},
        {HKEY_LOCAL_MACHINE, u"Software\\Classes"},
        {HKEY_LOCAL_MACHINE, u"SYSTEM"},
        {HKEY_CURRENT_USER, u"Software"},
        {HKEY_CURRENT_USER, u"Software\\Classes"},
        {HKEY_CLASSES_ROOT, u""},
        {HKEY_CLASSES_ROOT, u"CLSID"},
    };
    for (const auto& parent : parents)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(parent.root, parent.path, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS)
            << std::string(parent.path,
                           parent.path + std::char_traits<char16_t>::length(parent.path));
        if (key != nullptr)
            RegCloseKey(key);
    }

    // A program that opens the parent and creates its own key under it, as a registering
    // server does, finds its key afterwards.
    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_ALL_ACCESS, &software),
              ERROR_SUCCESS);
    HKEY own = nullptr;
    ASSERT_EQ(RegCreateKeyExW(software, u"Maker\\Tool", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &own, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(own);
    RegCloseKey(software);
    EXPECT_TRUE(
        Store(m_folder.native()).openKey(Hive::LocalMachine, u"SOFTWARE\\Maker\\Tool").ok());
}

TEST_F(BaseKeysTest, ExistingHivesKeepTheirContentAndSpelling)
{
    Store store(m_folder.native());
    ASSERT_TRUE(store.createKey(Hive::LocalMachine, u"Software\\Maker").ok());
    ASSERT_TRUE(
        store.setValue(Hive::LocalMachine, u"Software\\Maker", u"Kept", Value::fromDword(7)).ok());

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\MAKER", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD data = 0;
    DWORD size = sizeof data;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Kept", nullptr, &type, reinterpret_cast<BYTE*>(&data), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(data, 7u);
    RegCloseKey(key);

    auto names = store.subkeyNames(Hive::LocalMachine, u"");
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names.value(), (std::vector<std::u16string>{u"Software", u"SYSTEM"}));
}

} // namespace
