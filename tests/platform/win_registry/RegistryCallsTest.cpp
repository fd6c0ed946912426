// The registry calls over the shared store: hives, access rights, value sizes, the classes root
// and the 32-bit view.
#include "testsupport/TempFolder.h"

#include "registry/Store.h"

#include "win/FileErrors.h"
#include "win/Registry.h"
#include "win/RegistryFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>

using QX::Registry::Hive;
using QX::Registry::Store;
using QX::Registry::Value;

namespace
{
// Points QX_REGISTRY_DIR at a temporary folder, so the Reg* calls and Store work on the same hive
// files.
class RegistryCallsTest : public ::testing::Test
{
protected:
    // Overwrites any existing value, so every Reg* call made during the test uses this folder.
    void SetUp() override { setenv("QX_REGISTRY_DIR", m_folder.native().c_str(), 1); }
    void TearDown() override { unsetenv("QX_REGISTRY_DIR"); }

    // A Store over the same folder, used to check from outside the Reg* calls what they wrote.
    Store store() const { return Store(m_folder.native()); }

    // Uses EXPECT rather than ASSERT so the test continues; on failure the returned key is null.
    HKEY create(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS)
    {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        return key;
    }

    QXTest::TempFolder m_folder{0};
};

TEST_F(RegistryCallsTest, KeysAreCreatedOpenedAndClosedInTheirHive)
{
    HKEY key = nullptr;
    // The folder starts empty, so the key is reported as missing.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Maker\\App", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Maker\\App", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // The key exists in the current user's hive and in no other.
    EXPECT_TRUE(store().openKey(Hive::CurrentUser, u"Software\\Maker\\App").ok());
    EXPECT_FALSE(store().openKey(Hive::LocalMachine, u"Software\\Maker\\App").ok());
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Closing the same handle twice fails the second time.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    // Paths match without regard to case, so this opens the key made above. Opening with KEY_READ
    // limits what can be done through the handle.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"software\\MAKER\\app", 0, nullptr, 0, KEY_READ,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    HKEY child = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(key, u"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
        ERROR_ACCESS_DENIED); // the parent was opened for reading
    RegCloseKey(key);
    // A closed handle is refused by later calls.
    EXPECT_EQ(RegQueryValueExW(key, u"x", nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
}

// A hive file that cannot be read as a hive, or a registry folder that is a file, is no answer
// about a key: opening it fails as a read and creating it as a write, never as a missing key, and
// the file is left as it was. A hive that is a device is refused without being read. What the
// results cannot say, which file failed and why, the program can take once after each such
// failure.
TEST_F(RegistryCallsTest, AnUnreadableHiveIsNotAMissingKey)
{
    // A valid hive is written first, and nothing is left to take before any file is spoilt.
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Maker\\App");
    ASSERT_NE(key, nullptr);
    RegCloseKey(key);
    EXPECT_EQ(qxwin::takeRegistryFileProblem(), "");
    const std::string hive = m_folder.native() + "/HKEY_CURRENT_USER.reg";
    const struct
    {
        const char* name;
        std::filesystem::path file;
        std::string problem;  // the file and why
        bool endless = false; // the file is /dev/zero instead of a damaged hive
    } cases[] = {
        {"damaged hive", hive,
         hive + ":1: not a registry hive file: the first line must be \"QX Registry Hive Version "
                "1\""},
        {"hive is a device that never ends", hive,
         "cannot read " + hive + ": it is a character device, not a regular file", true},
        {"folder is a file", m_folder.native(), "cannot read " + hive + ": Not a directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file or symlink. For "folder is a file" this removes the
        // whole folder, hive included.
        std::filesystem::remove_all(c.file);
        // The first line is not the required header, so the file cannot be read as a hive.
        const std::string spoilt = "not a hive\n[HKEY_CURRENT_USER\\Software]\n";
        if (c.endless)
            std::filesystem::create_symlink("/dev/zero", c.file);
        else
            std::ofstream(c.file) << spoilt;
        key = nullptr;
        // The failure is ERROR_CANTREAD and never ERROR_FILE_NOT_FOUND, and no key is returned.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Maker\\App", 0, KEY_READ, &key),
                  ERROR_CANTREAD);
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(qxwin::takeRegistryFileProblem(), c.problem);
        // Taking the problem clears it; a second take yields the empty string.
        EXPECT_EQ(qxwin::takeRegistryFileProblem(), "");
        // The same unreadable file makes a create fail as a write, with the same problem text.
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Maker\\Other", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_CANTWRITE);
        EXPECT_EQ(qxwin::takeRegistryFileProblem(), c.problem);
        // A call that fails for another reason leaves nothing to take.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, nullptr),
                  ERROR_INVALID_PARAMETER);
        EXPECT_EQ(qxwin::takeRegistryFileProblem(), "");
        if (c.endless)
        {
            // The link itself is left in place, so it is not replaced by a written file.
            EXPECT_TRUE(std::filesystem::is_symlink(c.file));
            continue;
        }
        std::ifstream kept(c.file);
        // Byte-for-byte the same spoilt text: the failed calls wrote nothing.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), spoilt);
    }
}

TEST_F(RegistryCallsTest, ValuesKeepTheirTypeAndBytesAndReportTheirSize)
{
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Maker");
    // sizeof counts the 22 characters plus the terminator: 23 char16_t, which is 46 bytes.
    const char16_t text[] = u"C:\\Program Files\\Maker";
    ASSERT_EQ(RegSetValueExW(key, u"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             sizeof(text)),
              ERROR_SUCCESS);
    const DWORD one = 1;
    // Set through the ANSI call, yet read back below through the wide call under the same name.
    ASSERT_EQ(RegSetValueExA(key, "Flag", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // The name matches without regard to case. With no buffer, only the type and the needed size
    // come back.
    EXPECT_EQ(RegQueryValueExW(key, u"installdir", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, sizeof(text));
    char16_t small[4];
    // An 8-byte buffer is smaller than the 46 bytes needed, so the call gives ERROR_MORE_DATA and
    // sets size to 46.
    size = sizeof(small);
    EXPECT_EQ(
        RegQueryValueExW(key, u"InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof(text));
    char16_t whole[64];
    // 128 bytes is room enough, so the whole string arrives with its terminator.
    size = sizeof(whole);
    EXPECT_EQ(
        RegQueryValueExW(key, u"InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(whole), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(whole), text);

    DWORD flag = 0;
    size = 4;
    EXPECT_EQ(RegQueryValueExW(key, u"Flag", nullptr, &type, reinterpret_cast<BYTE*>(&flag), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(store().getValue(Hive::LocalMachine, u"Software\\Maker", u"Flag").value(),
              Value::fromDword(1));

    EXPECT_EQ(RegDeleteValueW(key, u"Flag"), ERROR_SUCCESS);
    // A value already deleted is reported as missing.
    EXPECT_EQ(RegDeleteValueW(key, u"Flag"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(key, u"Flag", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    RegCloseKey(key);

    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Maker", 0, KEY_READ, &readOnly),
              ERROR_SUCCESS);
    // A KEY_READ handle refuses every write: both set and delete give ERROR_ACCESS_DENIED.
    EXPECT_EQ(RegSetValueExW(readOnly, u"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(readOnly, u"InstallDir"), ERROR_ACCESS_DENIED);
    RegCloseKey(readOnly);
}

TEST_F(RegistryCallsTest, TheClassesRootMergesTheUsersAndTheMachinesCopies)
{
    // Writes directly through Store: class {A} only in the machine hive, class {B} only in the
    // user's.
    Store s = store();
    ASSERT_TRUE(s.createKey(Hive::LocalMachine, u"Software\\Classes\\CLSID\\{A}").ok());
    ASSERT_TRUE(s.setValue(Hive::LocalMachine, u"Software\\Classes\\CLSID\\{A}", u"",
                           Value::fromString(u"machine"))
                    .ok());
    ASSERT_TRUE(s.createKey(Hive::CurrentUser, u"Software\\Classes\\CLSID\\{B}").ok());
    ASSERT_TRUE(s.setValue(Hive::CurrentUser, u"Software\\Classes\\CLSID\\{B}", u"",
                           Value::fromString(u"user"))
                    .ok());

    const struct
    {
        const char16_t* path;
        const char16_t* value;
    } cases[] = {{u"CLSID\\{A}", u"machine"}, {u"CLSID\\{B}", u"user"}};
    for (const auto& c : cases)
    {
        HKEY key = nullptr;
        // Each class is found through the classes root in whichever hive holds it.
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, c.path, 0, KEY_READ, &key), ERROR_SUCCESS);
        char16_t text[32] = {};
        DWORD size = sizeof(text);
        // A null value name reads the default value, which was stored under the empty name.
        EXPECT_EQ(
            RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(text), c.value);
        RegCloseKey(key);
    }

    // A new key goes to the machine's copy; one under a user's key to the user's copy.
    HKEY made = create(HKEY_CLASSES_ROOT, u"CLSID\\{C}\\InprocServer32");
    RegCloseKey(made);
    // {C} exists in neither hive, so creating it through the classes root puts it in the machine's
    // copy.
    EXPECT_TRUE(
        s.openKey(Hive::LocalMachine, u"Software\\Classes\\CLSID\\{C}\\InprocServer32").ok());
    // {B} exists only in the user's copy, so a new subkey under it goes there too.
    made = create(HKEY_CLASSES_ROOT, u"CLSID\\{B}\\InprocServer32");
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(made, u"N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_SUCCESS);
    RegCloseKey(made);
    EXPECT_TRUE(
        s.getValue(Hive::CurrentUser, u"Software\\Classes\\CLSID\\{B}\\InprocServer32", u"N").ok());
    // Deleting through the classes root removes the machine copy created above.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{C}\\InprocServer32"), ERROR_SUCCESS);
    EXPECT_FALSE(
        s.openKey(Hive::LocalMachine, u"Software\\Classes\\CLSID\\{C}\\InprocServer32").ok());
}

// The classes root is a view over both hives: a hive it has to look in that cannot be read is no
// answer about a class, neither a missing key nor a reason to take the other hive's copy (which a
// key of the user's would hide). Each call fails as a read or as a write, and no file changes.
TEST_F(RegistryCallsTest, AnUnreadableHiveUnderTheClassesRootFailsTheCall)
{
    const std::filesystem::path folder(m_folder.native());
    // The hive files, or the file in the folder's place, with their text.
    const auto files = [&folder]
    {
        // Snapshots the text of whichever of the three paths are regular files; missing paths and
        // directories are skipped. The before and after maps must match.
        std::map<std::string, std::string> texts;
        for (const std::filesystem::path& file :
             {folder, folder / "HKEY_LOCAL_MACHINE.reg", folder / "HKEY_CURRENT_USER.reg"})
        {
            if (!std::filesystem::is_regular_file(file))
                continue;
            std::ifstream in(file);
            texts[file.string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return texts;
    };
    const struct
    {
        const char* name;
        std::filesystem::path spoilt;
    } cases[] = {
        {"damaged machine hive", folder / "HKEY_LOCAL_MACHINE.reg"},
        {"damaged user hive", folder / "HKEY_CURRENT_USER.reg"},
        {"folder is a file", folder},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // A class in the machine's copy, opened while both hives can be read.
        ASSERT_TRUE(store().createKey(Hive::LocalMachine, u"Software\\Classes\\CLSID\\{A}").ok());
        ASSERT_TRUE(store()
                        .setValue(Hive::LocalMachine, u"Software\\Classes\\CLSID\\{A}", u"",
                                  Value::fromString(u"machine"))
                        .ok());
        // The user hive has Software\\Classes but no {A}, so the classes root finds {A} in the
        // machine copy.
        ASSERT_TRUE(store().createKey(Hive::CurrentUser, u"Software\\Classes").ok());
        HKEY opened = nullptr;
        // Opened while both hives can be read, so the calls through this handle below fail only
        // because of the spoilt file.
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{A}", 0, KEY_ALL_ACCESS, &opened),
                  ERROR_SUCCESS);

        // For "folder is a file", this deletes the folder with both hives and writes a file in its
        // place.
        std::filesystem::remove_all(c.spoilt);
        std::ofstream(c.spoilt) << "not a hive\n[HKEY_LOCAL_MACHINE\\Software]\n";
        // Taken after spoiling, so the final comparison shows only that the failed calls changed
        // nothing.
        const auto before = files();

        HKEY key = nullptr;
        // Even with only the user hive damaged, {A} is not taken from the machine copy, since a
        // user key could hide it.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{A}", 0, KEY_READ, &key),
                  ERROR_CANTREAD);
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{B}", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_CANTWRITE);
        EXPECT_EQ(key, nullptr);
        DWORD size = 0;
        // The handle opened earlier fails too; it gives no access to a cached copy.
        EXPECT_EQ(RegQueryValueExW(opened, nullptr, nullptr, nullptr, nullptr, &size),
                  ERROR_CANTREAD);
        char16_t name[8] = {};
        DWORD nameSize = 8;
        EXPECT_EQ(RegEnumKeyExW(opened, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
                  ERROR_CANTREAD);
        const DWORD one = 1;
        EXPECT_EQ(
            RegSetValueExW(opened, u"N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_CANTWRITE);
        EXPECT_EQ(RegDeleteValueW(opened, nullptr), ERROR_CANTWRITE);
        EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{A}"), ERROR_CANTWRITE);
        RegCloseKey(opened);
        EXPECT_EQ(files(), before);
    }
}

TEST_F(RegistryCallsTest, The32BitViewKeepsTheMachinesSoftwareKeysApart)
{
    // In the 64-bit view the key is stored at its own path; in the 32-bit view it goes under
    // Software\\Wow6432Node, as the Store reads below show.
    HKEY wide =
        create(HKEY_LOCAL_MACHINE, u"Software\\ASIO\\Driver", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    HKEY narrow =
        create(HKEY_LOCAL_MACHINE, u"Software\\ASIO\\Driver", KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    const DWORD sixtyFour = 64, thirtyTwo = 32;
    // Return codes are not checked here; the Store reads below catch a failed write.
    RegSetValueExW(wide, u"Bits", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&sixtyFour), 4);
    RegSetValueExW(narrow, u"Bits", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&thirtyTwo), 4);
    RegCloseKey(wide);
    RegCloseKey(narrow);
    Store s = store();
    EXPECT_EQ(s.getValue(Hive::LocalMachine, u"Software\\ASIO\\Driver", u"Bits").value(),
              Value::fromDword(64));
    EXPECT_EQ(
        s.getValue(Hive::LocalMachine, u"Software\\Wow6432Node\\ASIO\\Driver", u"Bits").value(),
        Value::fromDword(32));

    // A key opened in the 32-bit view keeps to it for its subkeys; the user's keys are shared.
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ASIO", 0, KEY_READ | KEY_WOW64_32KEY,
                            &parent),
              ERROR_SUCCESS);
    HKEY child = nullptr;
    // Opened without a view flag, the child keeps its parent's 32-bit view and so reads 32.
    ASSERT_EQ(RegOpenKeyExW(parent, u"Driver", 0, KEY_READ, &child), ERROR_SUCCESS);
    DWORD bits = 0, size = 4;
    // The result is unchecked, but bits stays 0 on failure, so the check below would still fail.
    RegQueryValueExW(child, u"Bits", nullptr, nullptr, reinterpret_cast<BYTE*>(&bits), &size);
    EXPECT_EQ(bits, 32u);
    RegCloseKey(child);
    RegCloseKey(parent);
    // Under HKEY_CURRENT_USER the 32-bit flag does not redirect; the key appears at its plain
    // path.
    HKEY user = create(HKEY_CURRENT_USER, u"Software\\Shared", KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    RegCloseKey(user);
    EXPECT_TRUE(s.openKey(Hive::CurrentUser, u"Software\\Shared").ok());
}
} // namespace
