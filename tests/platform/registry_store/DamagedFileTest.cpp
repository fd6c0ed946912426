// A hive file that cannot be read as a hive is reported with its name and line, and no read or
// write of the store changes or replaces it.
#include "RegistryFolder.h"

#include <functional>
#include <string>
#include <vector>

namespace QX::Registry::Testing
{
namespace
{

// Every valid hive file begins with this line. The damaged cases add to it or replace it.
const std::string kHeader = "QX Registry Hive Version 1\n";
const std::string kSection = "\n[HKEY_LOCAL_MACHINE\\K]\n"; // lines 2 and 3 after the header

// Each case holds the whole file text and the line number the error must name.
struct DamageCase
{
    const char* label;
    std::string text;
    int line;
};

std::vector<DamageCase> damageCases()
{
    return {
        {"empty file", "", 1},
        {"other header", "Some Other Format 5.00\n" + kSection, 1},
        {"header only in part", "QX Registry Hive\n", 1},
        {"binary garbage", std::string("\0\0\0\x7F\x01\x02", 6), 1},
        {"value before any section", kHeader + "\"a\"=dword:00000001\n", 2},
        {"unclosed name", kHeader + kSection + "\"a=\"x\"\n", 4},
        {"unclosed string", kHeader + kSection + "\"a\"=\"x\n", 4},
        {"unknown escape", kHeader + kSection + "\"a\"=\"\\q\"\n", 4},
        {"short unit escape", kHeader + kSection + "\"a\"=\"\\u12\"\n", 4},
        {"raw control character", kHeader + kSection + "\"a\"=\"x\x01y\"\n", 4},
        {"no equals sign", kHeader + kSection + "\"a\" dword:00000001\n", 4},
        {"dword too short", kHeader + kSection + "\"a\"=dword:1234567\n", 4},
        {"dword too long", kHeader + kSection + "\"a\"=dword:123456789\n", 4},
        {"bad hex byte", kHeader + kSection + "\"a\"=hex:01,zz\n", 4},
        {"hex byte of one digit", kHeader + kSection + "\"a\"=hex:1,02\n", 4},
        {"hex bytes without comma", kHeader + kSection + "\"a\"=hex:01 02\n", 4},
        {"trailing comma", kHeader + kSection + "\"a\"=hex:01,\n", 4},
        {"bad type", kHeader + kSection + "\"a\"=hex(x):01\n", 4},
        {"continued past the end", kHeader + kSection + "\"a\"=hex:01,\\\n", 4},
        {"bad byte on a continued line", kHeader + kSection + "\"a\"=hex:01,\\\n  02,\\\n  0g\n",
         6},
        {"unknown data", kHeader + kSection + "\"a\"=dwrod:00000001\n", 4},
        {"text after the value", kHeader + kSection + "\"a\"=\"x\" y\n", 4},
        {"stray line", kHeader + kSection + "a=1\n", 4},
        {"section of another hive", kHeader + "\n[HKEY_CURRENT_USER\\K]\n", 3},
        {"unclosed section", kHeader + "\n[HKEY_LOCAL_MACHINE\\K\n", 3},
        {"empty key name", kHeader + "\n[HKEY_LOCAL_MACHINE\\A\\\\B]\n", 3},
        {"key twice", kHeader + kSection + "\"a\"=\"x\"\n[hkey_local_machine\\k]\n", 5},
        {"value twice", kHeader + kSection + "\"Name\"=\"x\"\n\"NAME\"=\"y\"\n", 5},
        {"invalid UTF-8", kHeader + kSection + "\"a\"=\"\xC3\x28\"\n", 4},
        {"encoded surrogate", kHeader + kSection + "\"a\"=\"\xED\xA0\x80\"\n", 4},
        {"overlong encoding", kHeader + kSection + "\"a\"=\"\xC0\xAF\"\n", 4},
        {"cut off in the middle", kHeader + kSection + "\"a\"=\"some te", 4},
    };
}

class DamagedFileTest : public RegistryFolder
{
};

TEST_F(DamagedFileTest, EveryOperationReportsFileAndLineAndLeavesTheFileAlone)
{
    using Operation = std::function<Status(Store&)>;
    // Three reads and four writes, all on the LocalMachine hive, and each must return DamagedFile.
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"openKey", [](Store& s) { return s.openKey(Hive::LocalMachine, u"K"); }},
        {"getValue", [](Store& s) { return s.getValue(Hive::LocalMachine, u"K", u"a").status(); }},
        {"readKey", [](Store& s) { return s.readKey(Hive::LocalMachine, u"").status(); }},
        {"createKey", [](Store& s) { return s.createKey(Hive::LocalMachine, u"New").status(); }},
        {"setValue",
         [](Store& s) { return s.setValue(Hive::LocalMachine, u"", u"a", Value::fromDword(1)); }},
        {"deleteValue", [](Store& s) { return s.deleteValue(Hive::LocalMachine, u"K", u"a"); }},
        {"deleteTree", [](Store& s) { return s.deleteTree(Hive::LocalMachine, u"K"); }},
    };
    const std::filesystem::path file = store().hiveFile(Hive::LocalMachine);
    for (const DamageCase& damage : damageCases())
    {
        SCOPED_TRACE(damage.label);
        // The damaged text replaces the hive before each case.
        writeFile(file, damage.text);
        // The message must begin with the file path and line, e.g. "<path>:4:".
        const std::string where = file.string() + ":" + std::to_string(damage.line) + ":";
        for (const auto& [operationName, operation] : operations)
        {
            SCOPED_TRACE(operationName);
            // A new Store for each operation, so every operation meets the damaged file on its
            // own.
            Store registry = store();
            const Status status = operation(registry);
            EXPECT_EQ(status.code(), ErrorCode::DamagedFile) << status.message();
            EXPECT_TRUE(status.message().starts_with(where)) << status.message();
            // The text is unchanged even after the four writes.
            EXPECT_EQ(readFile(file), damage.text);
        }
        // No temporary or replacement file appears beside the damaged hive.
        EXPECT_EQ(folderEntries(),
                  (std::set<std::string>{"HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.reg.lock"}));
    }
}

TEST_F(DamagedFileTest, AnotherHiveStaysUsable)
{
    // Only the LocalMachine hive is damaged.
    writeFile(store().hiveFile(Hive::LocalMachine), "garbage\n");
    Store registry = store();
    ASSERT_TRUE(registry.createKey(Hive::CurrentUser, u"Software").ok());
    EXPECT_TRUE(registry.openKey(Hive::CurrentUser, u"Software").ok());
    // Work on CurrentUser leaves the damaged LocalMachine text untouched.
    EXPECT_EQ(readFile(registry.hiveFile(Hive::LocalMachine)), "garbage\n");
}

} // namespace
} // namespace QX::Registry::Testing
