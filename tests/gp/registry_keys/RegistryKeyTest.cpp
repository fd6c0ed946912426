// Registry keys: the open flags with merged reads, the 32-bit view and elevation; typed values.
#include "testsupport/TempFolder.h"

#include "qx/gp/Init.h"
#include "qx/gp/RegistryKey.h"

#include "registry/Store.h"

#include "win/Security.h"
#include "win/SystemInfo.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

using namespace QX::GP;
using QX::Registry::Hive;
using QX::Registry::Store;
using QX::Registry::Value;

namespace
{
// Drives the registry key wrapper against a registry store kept in a temporary folder. SetUp
// writes Prefs values into the local-machine and current-user hives, plus a Bits value under the
// Wow6432Node path. Each test then starts the library through start() with a chosen bitness and
// elevation and opens RegistryKey objects with numeric flags. The tables compare, per flag
// combination, whether the key opens, which view it reports and which hive wins when both hold a
// value. TearDown stops the library and clears the overrides, so each test begins from the same
// state.
const char16_t kPrefs[] = u"Software\\Maker\\Prefs";

class RegistryKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable is exported before the store is filled, and it names the same folder the
        // Store on the next line writes into.
        setenv("QX_REGISTRY_DIR", m_folder.native().c_str(), 1);
        Store store(m_folder.native());
        ASSERT_TRUE(store.createKey(Hive::LocalMachine, kPrefs).ok());
        store.setValue(Hive::LocalMachine, kPrefs, u"InstallDir", Value::fromString(u"C:\\Maker"));
        // Shared is 0 on the machine and 1 for the user, so the bool read back tells which hive a
        // read preferred.
        store.setValue(Hive::LocalMachine, kPrefs, u"Shared", Value::fromDword(0));
        ASSERT_TRUE(store.createKey(Hive::CurrentUser, kPrefs).ok());
        store.setValue(Hive::CurrentUser, kPrefs, u"Shared", Value::fromDword(1));
        store.setValue(Hive::CurrentUser, kPrefs, u"Text", Value::fromString(u"user text"));
        // Blob and Empty exist in the user hive, but the hasValue table later expects both to
        // count as absent.
        store.setValue(Hive::CurrentUser, kPrefs, u"Blob",
                       Value::fromBinary(std::vector<std::uint8_t>{1, 2}));
        store.setValue(Hive::CurrentUser, kPrefs, u"Empty",
                       Value(QX::Registry::ValueType::String, {}));
        // In the table below, Bits is readable only in wow64 rows whose open succeeds, since only
        // this path holds it.
        ASSERT_TRUE(
            store.createKey(Hive::LocalMachine, u"Software\\Wow6432Node\\Maker\\Prefs").ok());
        store.setValue(Hive::LocalMachine, u"Software\\Wow6432Node\\Maker\\Prefs", u"Bits",
                       Value::fromDword(32));
    }
    void TearDown() override
    {
        // Stopping the library first lets the next test's init start afresh; the wow64 flag is
        // then cleared and the elevation override removed.
        QX::GP::exit();
        qxwin::setWow64Process(false);
        qxwin::setProcessElevated(std::nullopt);
        unsetenv("QX_REGISTRY_DIR");
    }

    // Starts the library as a process of the given bitness and elevation.
    void start(bool wow64, bool elevated)
    {
        // exit runs before init so start can be called many times in one test, as the loops do,
        // each time under new overrides.
        QX::GP::exit();
        qxwin::setWow64Process(wow64);
        qxwin::setProcessElevated(elevated);
        ASSERT_TRUE(init(0x51584350, nullptr, kVersion, 0x000F0001));
    }

    QXTest::TempFolder m_folder{0};
};

TEST_F(RegistryKeyTest, OpenFlagsChooseTheHiveTheViewAndTheMergedReads)
{
    // Reading the rows: 0x09 reads like the user hive alone, so Shared is 1 and the machine-only
    // InstallDir is missing. 0x81 and 0x181 both find InstallDir, but Shared comes back true for
    // 0x81 and false for 0x181. 0x51 opens only under wow64 and then reads Bits. 0x31 opens only
    // when elevated. After a failed open every read fails.
    const struct
    {
        u32 flags;
        bool wow64;
        bool elevated;
        // opens is also what isOpen must report afterwards.
        bool opens;
        int view;
        std::optional<bool> shared; // getBool("Shared")
        const char16_t* installDir; // getString("InstallDir"), null: no value
        bool bits;                  // getBool("Bits") answers
    } cases[] = {
        {0x09, false, false, true, 0, true, nullptr, false},
        {0x11, false, false, true, 1, false, u"C:\\Maker", false},
        {0x81, false, false, true, 0, true, u"C:\\Maker", false},
        {0x181, false, false, true, 1, false, u"C:\\Maker", false},
        {0x81, true, false, true, 0, true, u"C:\\Maker", true},
        {0x181, true, false, true, 1, false, u"C:\\Maker", true},
        {0x51, false, false, false, 3, std::nullopt, nullptr, false},
        {0x51, true, false, true, 2, std::nullopt, nullptr, true},
        {0x31, false, false, false, 3, std::nullopt, nullptr, false},
        {0x31, false, true, true, 1, false, u"C:\\Maker", false},
        {0x01, false, false, false, 3, std::nullopt, nullptr, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.flags) + (c.wow64 ? " wow64" : "") +
                     (c.elevated ? " elevated" : ""));
        start(c.wow64, c.elevated);
        RegistryKey key;
        EXPECT_EQ(key.open(kPrefs, c.flags), c.opens);
        EXPECT_EQ(key.isOpen(), c.opens);
        EXPECT_EQ(key.getView(), c.view);
        // On a failed read only the return value is checked, not the variable.
        bool shared = false;
        EXPECT_EQ(key.getBool("Shared", shared), c.shared.has_value());
        if (c.shared)
        {
            EXPECT_EQ(shared, *c.shared);
        }
        String installDir;
        EXPECT_EQ(key.getString("InstallDir", installDir), c.installDir != nullptr);
        if (c.installDir)
        {
            EXPECT_EQ(installDir, c.installDir);
        }
        bool bits = false;
        // Bits holds 32, so only whether the read succeeds is compared here.
        EXPECT_EQ(key.getBool("Bits", bits), c.bits);
    }
}

TEST_F(RegistryKeyTest, MissingKeysAreCreatedOnlyWhenAsked)
{
    start(false, false);
    // A second Store on the same folder checks, from outside the library, whether the key now
    // exists.
    Store store(m_folder.native());
    // 0x09 never creates the key and 0x0F creates it under the current user. 0x17 creates it under
    // the local machine, and 0x57 creates the Wow6432Node path only under wow64. A refused open
    // leaves no key at the checked path.
    const struct
    {
        u32 flags;
        bool wow64;
        bool opens;
        Hive hive;
        const char16_t* storePath;
    } cases[] = {
        {0x09, false, false, Hive::CurrentUser, u"Software\\New\\A"},
        {0x0F, false, true, Hive::CurrentUser, u"Software\\New\\A"},
        {0x17, false, true, Hive::LocalMachine, u"Software\\New\\A"},
        {0x57, false, false, Hive::LocalMachine, u"Software\\Wow6432Node\\New\\A"},
        {0x57, true, true, Hive::LocalMachine, u"Software\\Wow6432Node\\New\\A"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.flags) + (c.wow64 ? " wow64" : ""));
        // Both trees are removed before each row, so a key made by an earlier row cannot let a
        // later row's open succeed.
        store.deleteTree(c.hive, u"Software\\New");
        store.deleteTree(c.hive, u"Software\\Wow6432Node\\New");
        start(c.wow64, false);
        RegistryKey key;
        EXPECT_EQ(key.open(u"Software\\New\\A", c.flags), c.opens);
        EXPECT_EQ(store.openKey(c.hive, c.storePath).ok(), c.opens);
    }
}

TEST_F(RegistryKeyTest, ValuesReadBackWithTheirTypesAndWrongTypesFail)
{
    start(false, false);
    RegistryKey key;
    // 0x0F is the flag the previous test shows creating and opening under the current user, so the
    // writes below land in the user's Prefs.
    ASSERT_TRUE(key.open(kPrefs, 0x0F));
    for (bool value : {true, false})
    {
        EXPECT_TRUE(key.setBool("Flag", value));
        // Seeding the opposite value shows the read really stored the result.
        bool read = !value;
        EXPECT_TRUE(key.getBool("Flag", read));
        EXPECT_EQ(read, value);
    }
    EXPECT_TRUE(key.setString("Name", u"Kelvane"));
    String text = u"unchanged";
    // Flag was written by setBool, so reading it as text fails and text keeps its earlier
    // contents.
    EXPECT_FALSE(key.getString("Flag", text)); // a DWORD is no string
    EXPECT_FALSE(key.getString("Missing", text));
    EXPECT_EQ(text, u"unchanged");
    bool flag = true;
    EXPECT_FALSE(key.getBool("Name", flag)); // a string is no DWORD
    // flag keeps true, the value it had before the failed read.
    EXPECT_TRUE(flag);
    EXPECT_TRUE(key.getString("Name", text));
    EXPECT_EQ(text, u"Kelvane");
    // Reading the store directly confirms that setString wrote a string value into the
    // current-user hive.
    EXPECT_EQ(Store(m_folder.native()).getValue(Hive::CurrentUser, kPrefs, u"Name").value(),
              Value::fromString(u"Kelvane"));

    // The binary Blob and the zero-length string Empty count as absent, just like a missing name;
    // Text, written by SetUp, counts as present.
    const struct
    {
        const char16_t* name;
        bool has;
    } values[] = {{u"Flag", true},  {u"Name", true},   {u"Text", true},
                  {u"Blob", false}, {u"Empty", false}, {u"Missing", false}};
    for (const auto& v : values)
        EXPECT_EQ(key.hasValue(v.name), v.has) << QXTest::ascii(v.name);

    EXPECT_TRUE(key.deleteValue(u"Name"));
    // The second delete has nothing left to remove and fails.
    EXPECT_FALSE(key.deleteValue(u"Name"));
    // flush is only called here; nothing after it is checked.
    key.flush();
}

TEST_F(RegistryKeyTest, KeysOpenedForReadingRefuseWrites)
{
    start(false, false);
    RegistryKey reading, merged;
    // 0x09 opens for reading only, as does the merged 0x81 below, so every write and delete must
    // fail on both.
    ASSERT_TRUE(reading.open(kPrefs, 0x09));
    EXPECT_FALSE(reading.setBool("Flag", true));
    EXPECT_FALSE(reading.setString("Name", u"x"));
    EXPECT_FALSE(reading.deleteValue(u"Text"));
    ASSERT_TRUE(merged.open(kPrefs, 0x81));
    EXPECT_FALSE(merged.setBool("Flag", true));

    // Closing resets the object; it opens again afterwards.
    reading.close();
    // After close the key reports no view, zero flags and an empty path, and its reads fail.
    EXPECT_FALSE(reading.isOpen());
    EXPECT_EQ(reading.getView(), RegistryKey::eView_None);
    EXPECT_EQ(reading.getFlags(), 0u);
    EXPECT_TRUE(reading.getKeyPath().empty());
    bool shared = false;
    EXPECT_FALSE(reading.getBool("Shared", shared));
    // Reopening with other flags shows that close left nothing blocking a second open.
    EXPECT_TRUE(reading.open(kPrefs, 0x11));
}

TEST_F(RegistryKeyTest, KeysWorkOnlyWhileTheLibraryRuns)
{
    RegistryKey key;
    // Without init the open fails even for reading; the same object opens once start has run.
    EXPECT_FALSE(key.open(kPrefs, 0x09));
    start(false, false);
    EXPECT_TRUE(key.open(kPrefs, 0x09));
}
} // namespace
