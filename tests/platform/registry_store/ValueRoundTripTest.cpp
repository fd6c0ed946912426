// Every kind of value, with awkward names and content, comes back exactly from the hive file.
#include "RegistryFolder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QX::Registry::Testing
{
namespace
{

// One value to store under one name, with a label that SCOPED_TRACE shows when that case fails.
struct RoundTripCase
{
    const char* label;
    std::u16string name;
    Value value;
};

// Steps by 7 for 300 bytes. Because 7 is odd, the first 256 steps taken modulo 256 reach every
// byte value once; for example i = 37 gives 259, which is stored as 3. The last 44 bytes repeat
// earlier values.
std::vector<std::uint8_t> allByteValues()
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 300; ++i)
    {
        bytes.push_back(static_cast<std::uint8_t>(i * 7));
    }
    return bytes;
}

const std::u16string kAwkwardText =
    u"quote \" backslash \\ \\\\ line\nfeed\r\ttab \u0001\u007F\u0085"
    u" ascii é ß € 日本 \U0001F600 end\\";

// The cases cover what the builders produce and also raw layouts the builders never make: strings
// without a terminator or of odd length, dwords of 0 or 3 bytes, an unknown type number and an
// eight-byte type. Each must come back byte for byte. The names include the empty default name, a
// lone @, an inner zero and the awkward text.
std::vector<RoundTripCase> roundTripCases()
{
    return {
        {"plain string", u"Name", Value::fromString(u"hello")},
        {"empty string", u"Empty", Value::fromString(u"")},
        {"awkward string", u"Awkward", Value::fromString(kAwkwardText)},
        {"string ending in a quote", u"Q", Value::fromString(u"\"")},
        {"string with an inner terminator", u"Inner",
         Value::fromString(std::u16string(u"a\0b", 3))},
        {"string of a lone high surrogate", u"High", Value::fromString(u"x\xD800y")},
        {"string of a lone low surrogate at the end", u"Low", Value::fromString(u"x\xDC00")},
        {"surrogates in the wrong order", u"Swapped", Value::fromString(u"\xDC00\xD800")},
        {"string without terminator", u"Raw", Value(ValueType::String, {0x61, 0x00, 0x62, 0x00})},
        {"string of odd size", u"Odd", Value(ValueType::String, {0x61, 0x00, 0x00})},
        {"default value", u"", Value::fromString(u"the default")},
        {"name of a lone @", u"@", Value::fromString(u"not the default")},
        {"awkward name", kAwkwardText, Value::fromDword(1)},
        {"name with an inner zero", std::u16string(u"n\0m", 3), Value::fromDword(2)},
        {"dword zero", u"D0", Value::fromDword(0)},
        {"dword all ones", u"D1", Value::fromDword(0xFFFFFFFFu)},
        {"dword mixed", u"D2", Value::fromDword(0x00C0FFEEu)},
        {"dword of three bytes", u"D3", Value(ValueType::Dword, {1, 2, 3})},
        {"dword of no bytes", u"D4", Value(ValueType::Dword, {})},
        {"empty binary", u"B0", Value::fromBinary({})},
        {"long binary", u"B1", Value::fromBinary(allByteValues())},
        {"expandable string", u"E", Value::fromExpandString(u"%SystemRoot%\\x \"y\"")},
        {"empty expandable string", u"E0", Value::fromExpandString(u"")},
        {"multi-string", u"M", Value::fromMultiString({u"one", u"two \"2\"", u"\U0001F600\n"})},
        {"empty multi-string", u"M0", Value::fromMultiString({})},
        {"type none", u"None", Value(ValueType::None, {})},
        {"unknown type number", u"Big", Value(static_cast<ValueType>(0xFFFFFFFFu), {9, 8})},
        {"eight-byte number type", u"Q8",
         Value(static_cast<ValueType>(11), {1, 2, 3, 4, 5, 6, 7, 8})},
    };
}

class ValueRoundTripTest : public RegistryFolder
{
};

// For each case the hive file is deleted first and the value is read by a different Store from the
// one that wrote it. The key therefore holds exactly one value, and equality means the value came
// back whole through the recreated file.
TEST_F(ValueRoundTripTest, EachValueReadsBackExactlyThroughTheFile)
{
    for (const RoundTripCase& entry : roundTripCases())
    {
        SCOPED_TRACE(entry.label);
        std::filesystem::remove(store().hiveFile(Hive::LocalMachine));
        Store writer = store();
        ASSERT_TRUE(writer.createKey(Hive::LocalMachine, u"Software\\Test").ok());
        const Status written =
            writer.setValue(Hive::LocalMachine, u"Software\\Test", entry.name, entry.value);
        ASSERT_TRUE(written.ok()) << written.message();

        const Store reader = store();
        const Result<std::vector<NamedValue>> values =
            reader.values(Hive::LocalMachine, u"Software\\Test");
        ASSERT_TRUE(values.ok()) << values.status().message();
        ASSERT_EQ(values.value().size(), 1u);
        EXPECT_TRUE(values.value()[0].name == entry.name);
        EXPECT_TRUE(values.value()[0].value == entry.value);
    }
}

// All cases go into one key, together with an empty nested key and a value on the root, and the
// file is captured. A change that is then undone makes the store rewrite the file, so an identical
// file shows that every value and the key layout are written the same way each time.
TEST_F(ValueRoundTripTest, RewritingAHiveReproducesItsFileByteForByte)
{
    Store registry = store();
    ASSERT_TRUE(registry.createKey(Hive::CurrentUser, u"Software\\Test").ok());
    ASSERT_TRUE(registry.createKey(Hive::CurrentUser, u"Software\\Empty\\Deeper").ok());
    for (const RoundTripCase& entry : roundTripCases())
    {
        ASSERT_TRUE(
            registry.setValue(Hive::CurrentUser, u"Software\\Test", entry.name, entry.value).ok());
    }
    ASSERT_TRUE(registry.setValue(Hive::CurrentUser, u"", u"AtTheRoot", Value::fromDword(7)).ok());
    const std::string before = readFile(registry.hiveFile(Hive::CurrentUser));

    // A change and its undoing make the store parse the file and write the same tree again.
    ASSERT_TRUE(registry.createKey(Hive::CurrentUser, u"Transient").ok());
    ASSERT_TRUE(registry.deleteKey(Hive::CurrentUser, u"Transient").ok());

    EXPECT_EQ(readFile(registry.hiveFile(Hive::CurrentUser)), before);
}

// The result each reader should give for one value; nullopt means that reader must refuse the
// value.
struct TypedCase
{
    const char* label;
    Value value;
    std::optional<std::u16string> text;
    std::optional<std::uint32_t> number;
    std::optional<std::vector<std::u16string>> items;
};

// toString accepts String and ExpandString: it stops at the first zero unit, needs no terminator
// and drops a trailing odd byte. toDword refuses a five-byte dword and four Binary bytes, and
// reads its bytes little-endian. toMultiString splits on zero units and ends at the first empty
// item or at the end of the data.
TEST(ValueTypedAccess, ReadersAcceptOnlyTheirOwnTypeAndLayout)
{
    const std::vector<TypedCase> cases = {
        {"string", Value::fromString(u"abc"), u"abc", std::nullopt, std::nullopt},
        {"expandable string", Value::fromExpandString(u"%A%"), u"%A%", std::nullopt, std::nullopt},
        {"string read up to its first terminator", Value::fromString(std::u16string(u"ab\0cd", 5)),
         u"ab", std::nullopt, std::nullopt},
        {"string without terminator", Value(ValueType::String, {0x41, 0, 0x42, 0}), u"AB",
         std::nullopt, std::nullopt},
        {"string with a last odd byte", Value(ValueType::String, {0x41, 0, 0x42}), u"A",
         std::nullopt, std::nullopt},
        {"dword", Value::fromDword(0x12345678u), std::nullopt, 0x12345678u, std::nullopt},
        {"dword bytes are little-endian", Value(ValueType::Dword, {0x78, 0x56, 0x34, 0x12}),
         std::nullopt, 0x12345678u, std::nullopt},
        {"dword of five bytes", Value(ValueType::Dword, {1, 2, 3, 4, 5}), std::nullopt,
         std::nullopt, std::nullopt},
        {"four binary bytes are no dword", Value::fromBinary(std::vector<std::uint8_t>{1, 2, 3, 4}),
         std::nullopt, std::nullopt, std::nullopt},
        {"multi-string", Value::fromMultiString({u"a", u"bc"}), std::nullopt, std::nullopt,
         std::vector<std::u16string>{u"a", u"bc"}},
        {"empty multi-string", Value::fromMultiString({}), std::nullopt, std::nullopt,
         std::vector<std::u16string>{}},
        {"multi-string without final terminators",
         Value(ValueType::MultiString, {0x61, 0, 0, 0, 0x62, 0}), std::nullopt, std::nullopt,
         std::vector<std::u16string>{u"a", u"b"}},
        {"multi-string ends at its empty item",
         Value(ValueType::MultiString, {0x61, 0, 0, 0, 0, 0, 0x62, 0, 0, 0}), std::nullopt,
         std::nullopt, std::vector<std::u16string>{u"a"}},
    };
    for (const TypedCase& entry : cases)
    {
        SCOPED_TRACE(entry.label);
        EXPECT_EQ(entry.value.toString(), entry.text);
        EXPECT_EQ(entry.value.toDword(), entry.number);
        EXPECT_EQ(entry.value.toMultiString(), entry.items);
    }
}

// Strings are UTF-16 little-endian with one zero unit at the end: "A€" becomes 41 00, AC 20, 00
// 00. A multi-string adds one more zero unit after its last item, so an empty one is just 00 00. A
// dword is four bytes, least significant first.
TEST(ValueTypedAccess, BuildersLayOutUtf16LittleEndianWithTerminators)
{
    EXPECT_EQ(Value::fromString(u"A\u20AC").data(),
              (std::vector<std::uint8_t>{0x41, 0x00, 0xAC, 0x20, 0x00, 0x00}));
    EXPECT_EQ(Value::fromMultiString({u"A", u"B"}).data(),
              (std::vector<std::uint8_t>{0x41, 0, 0, 0, 0x42, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Value::fromMultiString({}).data(), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(Value::fromDword(0x01020304u).data(), (std::vector<std::uint8_t>{4, 3, 2, 1}));
}

} // namespace
} // namespace QX::Registry::Testing
