// The text form of the hive files: files written by hand in that form read as they say, and
// the store writes each kind of value in its readable form.
#include "RegistryFolder.h"

#include <sstream>
#include <string>
#include <vector>

namespace QX::Registry::Testing
{
namespace
{

const std::string kHeader = "QX Registry Hive Version 1\n";

struct HandWrittenCase
{
    const char* label;
    std::string valueLines; // lines under [HKEY_LOCAL_MACHINE\K]
    std::u16string name;
    Value expected;
};

class HiveTextTest : public RegistryFolder
{
protected:
    // This is the hive file the hand-written text is placed in.
    std::filesystem::path machineFile() const { return store().hiveFile(Hive::LocalMachine); }
};

TEST_F(HiveTextTest, HandWrittenValuesReadAsTheySay)
{
    // hex(n) gives the type number in hex, e.g. hex(b) is type 11. Hex digits, blanks around = and
    // commas, CRLF ends and a trailing backslash continuing a line are all accepted. A quoted "@"
    // is a name, while a bare @ is the default value, whose name is empty.
    const std::vector<HandWrittenCase> cases = {
        {"default value", "@=\"x\"\n", u"", Value::fromString(u"x")},
        {"escapes", "\"a\"=\"q\\\"b\\\\s\\n\\r\\t\\u0001\\u00e9\"\n", u"a",
         Value::fromString(u"q\"b\\s\n\r\t\u0001\u00E9")},
        {"raw UTF-8 in name and text", "\"\xF0\x9F\x98\x80\"=\"\xC3\xA9\xE2\x82\xAC\"\n",
         u"\U0001F600", Value::fromString(u"\u00E9\u20AC")},
        {"escaped lone surrogate", "\"s\"=\"\\uD800\"\n", u"s", Value::fromString(u"\xD800")},
        {"escaped surrogate pair", "\"p\"=\"\\uD83D\\uDE00\"\n", u"p",
         Value::fromString(u"\U0001F600")},
        {"raw tab", "\"t\"=\"a\tb\"\n", u"t", Value::fromString(u"a\tb")},
        {"dword in either case", "\"b\"=dword:DEADbeef\n", u"b", Value::fromDword(0xDEADBEEFu)},
        {"binary", "\"c\"=hex:00,ff,7F\n", u"c",
         Value::fromBinary(std::vector<std::uint8_t>{0, 0xFF, 0x7F})},
        {"empty binary", "\"d\"=hex:\n", u"d", Value::fromBinary({})},
        {"expandable string", "\"e\"=hex(2):25,00,41,00,25,00,00,00\n", u"e",
         Value::fromExpandString(u"%A%")},
        {"multi-string", "\"f\"=hex(7):61,00,00,00,62,00,00,00,00,00\n", u"f",
         Value::fromMultiString({u"a", u"b"})},
        {"other type", "\"g\"=hex(b):01,02,03,04,05,06,07,08\n", u"g",
         Value(static_cast<ValueType>(11), {1, 2, 3, 4, 5, 6, 7, 8})},
        {"string as hex", "\"h\"=hex(1):61\n", u"h", Value(ValueType::String, {0x61})},
        {"continued hex", "\"i\"=hex:01,02,\\\n   03,\\\n\t04\n", u"i",
         Value::fromBinary(std::vector<std::uint8_t>{1, 2, 3, 4})},
        {"blanks around = and bytes", "  \"j\" = hex: 01 , 02\n", u"j",
         Value::fromBinary(std::vector<std::uint8_t>{1, 2})},
        {"comments and blank lines", "; a comment\n\n   ; another\n\"k\"=dword:00000001\n", u"k",
         Value::fromDword(1)},
        {"CRLF line ends", "\"l\"=hex:01,\\\r\n  02\r\n\"m\"=\"x\"\r\n", u"l",
         Value::fromBinary(std::vector<std::uint8_t>{1, 2})},
        {"quoted @ is a name", "\"@\"=\"named\"\n@=\"default\"\n", u"@",
         Value::fromString(u"named")},
        {"name looked up in another case", "\"MixedCase\"=dword:00000005\n", u"mixedCASE",
         Value::fromDword(5)},
    };
    for (const HandWrittenCase& entry : cases)
    {
        SCOPED_TRACE(entry.label);
        // Each case rewrites the whole file as the header, a blank line, section K, then its own
        // lines.
        writeFile(machineFile(), kHeader + "\n[HKEY_LOCAL_MACHINE\\K]\n" + entry.valueLines);
        const Result<Value> value = store().getValue(Hive::LocalMachine, u"K", entry.name);
        ASSERT_TRUE(value.ok()) << value.status().message();
        EXPECT_TRUE(value.value() == entry.expected);
    }
}

TEST_F(HiveTextTest, SectionsNameTheirKeysAndImplyTheirParents)
{
    // The section name runs to the last ']', so "D]]" names key "D]", and the hive prefix matches
    // in any case. Key A is first implied as a parent, then named by its own section without
    // counting as a duplicate.
    writeFile(machineFile(), kHeader + "\n[hkey_local_machine\\A\\B C\\D]]\n\"v\"=dword:00000001\n"
                                       "\n[HKEY_LOCAL_MACHINE]\n\"r\"=dword:00000002\n"
                                       "\n[HKEY_LOCAL_MACHINE\\A]\n");
    const Store registry = store();
    EXPECT_TRUE(registry.getValue(Hive::LocalMachine, u"A\\B C\\D]", u"v").ok());
    EXPECT_TRUE(registry.getValue(Hive::LocalMachine, u"", u"r").ok());
    const Result<std::vector<std::u16string>> underA =
        registry.subkeyNames(Hive::LocalMachine, u"A");
    ASSERT_TRUE(underA.ok()) << underA.status().message();
    // A lists only its implied child "B C", and not the deeper D].
    EXPECT_TRUE(underA.value() == std::vector<std::u16string>{u"B C"});
}

struct WrittenFormCase
{
    const char* label;
    std::u16string name;
    Value value;
    std::string line;
};

TEST_F(HiveTextTest, ValuesAreWrittenInTheirReadableForm)
{
    const std::vector<WrittenFormCase> cases = {
        {"string", u"v", Value::fromString(u"a\"b\\c\nd\u00E9"),
         "\"v\"=\"a\\\"b\\\\c\\nd\xC3\xA9\""},
        {"control and surrogate escapes", u"v", Value::fromString(u"\u0001\xD800\U0001F600"),
         "\"v\"=\"\\u0001\\uD800\xF0\x9F\x98\x80\""},
        {"default value", u"", Value::fromString(u"x"), "@=\"x\""},
        {"dword", u"v", Value::fromDword(42), "\"v\"=dword:0000002a"},
        {"binary", u"v", Value::fromBinary(std::vector<std::uint8_t>{0, 0xFF}), "\"v\"=hex:00,ff"},
        {"expandable string", u"v", Value::fromExpandString(u"%A%"),
         "\"v\"=hex(2):25,00,41,00,25,00,00,00"},
        {"multi-string", u"v", Value::fromMultiString({u"a"}), "\"v\"=hex(7):61,00,00,00,00,00"},
        {"string without terminator", u"v", Value(ValueType::String, {0x61}), "\"v\"=hex(1):61"},
        {"dword of two bytes", u"v", Value(ValueType::Dword, {1, 2}), "\"v\"=hex(4):01,02"},
        {"other type", u"v", Value(static_cast<ValueType>(0x1A), {}), "\"v\"=hex(1a):"},
    };
    for (const WrittenFormCase& entry : cases)
    {
        SCOPED_TRACE(entry.label);
        // Removing the file first means the store writes a hive holding only K and this one value.
        std::filesystem::remove(machineFile());
        Store registry = store();
        ASSERT_TRUE(registry.createKey(Hive::LocalMachine, u"K").ok());
        ASSERT_TRUE(registry.setValue(Hive::LocalMachine, u"K", entry.name, entry.value).ok());
        // The comparison covers the whole file, including the newline after the last line.
        EXPECT_EQ(readFile(machineFile()),
                  kHeader + "\n[HKEY_LOCAL_MACHINE\\K]\n" + entry.line + "\n");
    }
}

TEST_F(HiveTextTest, LongHexDataIsWrappedWithinEightyColumns)
{
    Store registry = store();
    ASSERT_TRUE(registry.createKey(Hive::LocalMachine, u"K").ok());
    // At three characters per byte, 1000 bytes take about 3000 characters, so the value must wrap
    // across many lines.
    const std::vector<std::uint8_t> bytes(1000, 0xAB);
    ASSERT_TRUE(
        registry.setValue(Hive::LocalMachine, u"K", u"Long", Value::fromBinary(bytes)).ok());
    // A name this long leaves its first line too wide; the lines after it still wrap.
    const std::string longName(76, 'n');
    ASSERT_TRUE(registry
                    .setValue(Hive::LocalMachine, u"K",
                              std::u16string(longName.begin(), longName.end()),
                              Value::fromExpandString(std::u16string(200, u'x')))
                    .ok());

    std::istringstream lines(readFile(machineFile()));
    std::string line;
    int continued = 0;
    while (std::getline(lines, line))
    {
        // Only the first line of the long-named value is exempt; its continued lines are still
        // checked.
        if (!line.starts_with("\"" + longName))
        {
            EXPECT_LE(line.size(), 80u) << line;
        }
        // Lines ending in ",\" continue onto the next line; 1000 bytes need many more than 10 such
        // lines.
        continued += line.ends_with(",\\") ? 1 : 0;
    }
    EXPECT_GT(continued, 10);
    const Result<Value> back = registry.getValue(Hive::LocalMachine, u"K", u"Long");
    ASSERT_TRUE(back.ok());
    // The wrapped text reads back as the same 1000 bytes.
    EXPECT_TRUE(back.value() == Value::fromBinary(bytes));
}

} // namespace
} // namespace QX::Registry::Testing
