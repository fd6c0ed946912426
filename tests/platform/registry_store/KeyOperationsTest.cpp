// Creating, opening, enumerating and deleting keys and values.
#include "RegistryFolder.h"

#include <functional>
#include <string>
#include <vector>

namespace QX::Registry::Testing
{
namespace
{

using Names = std::vector<std::u16string>;

// Both helpers read the LocalMachine hive through a new Store. When the read fails they record a
// non-fatal failure with the store's message and return an empty list, so the caller's own
// expectation still runs and reports.
class KeyOperationsTest : public RegistryFolder
{
protected:
    Names subkeys(std::u16string_view path) const
    {
        const Result<Names> names = store().subkeyNames(Hive::LocalMachine, path);
        EXPECT_TRUE(names.ok()) << names.status().message();
        return names.ok() ? names.value() : Names{};
    }

    // Keeps only the names, in the order the store returns the values, which the tests below
    // require to be the order of first writing.
    Names valueNames(std::u16string_view path) const
    {
        const Result<std::vector<NamedValue>> values = store().values(Hive::LocalMachine, path);
        EXPECT_TRUE(values.ok()) << values.status().message();
        Names names;
        if (values.ok())
        {
            for (const NamedValue& entry : values.value())
            {
                names.push_back(entry.name);
            }
        }
        return names;
    }
};

// One createKey call creates every missing ancestor. Its bool is true only when the last key was
// new, so repeating the call, or naming the root with the empty path, gives ok with false.
TEST_F(KeyOperationsTest, CreateKeyMakesParentsAndTellsWhetherItCreated)
{
    Store registry = store();
    const Result<bool> first = registry.createKey(Hive::LocalMachine, u"Software\\Vendor\\Product");
    ASSERT_TRUE(first.ok()) << first.status().message();
    EXPECT_TRUE(first.value());
    // Software and Software\Vendor were never created by their own call, so opening them shows
    // that createKey made the parents.
    EXPECT_TRUE(registry.openKey(Hive::LocalMachine, u"Software").ok());
    EXPECT_TRUE(registry.openKey(Hive::LocalMachine, u"Software\\Vendor").ok());

    const Result<bool> again = registry.createKey(Hive::LocalMachine, u"Software\\Vendor\\Product");
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value());
    const Result<bool> root = registry.createKey(Hive::LocalMachine, u"");
    ASSERT_TRUE(root.ok());
    EXPECT_FALSE(root.value());
}

// Lookups ignore case but stored names keep the spelling they were first written with. The second
// createKey walks the existing keys through SOFTWARE\vendor and only adds Product, so the listings
// show Software and Vendor, never the later spellings.
TEST_F(KeyOperationsTest, NamesMatchInAnyCaseAndKeepTheirFirstSpelling)
{
    Store registry = store();
    ASSERT_TRUE(registry.createKey(Hive::LocalMachine, u"Software\\Vendor").ok());
    const Result<bool> deeper =
        registry.createKey(Hive::LocalMachine, u"SOFTWARE\\vendor\\Product");
    ASSERT_TRUE(deeper.ok());
    EXPECT_TRUE(deeper.value());
    EXPECT_EQ(subkeys(u""), Names{u"Software"});
    EXPECT_EQ(subkeys(u"software"), Names{u"Vendor"});
    EXPECT_EQ(subkeys(u"sOfTwArE\\VENDOR"), Names{u"Product"});

    ASSERT_TRUE(
        registry.setValue(Hive::LocalMachine, u"Software\\Vendor", u"Level", Value::fromDword(1))
            .ok());
    // LEVEL matches the existing Level. The data is replaced, and 2 is read back through "level",
    // but the listed name stays Level.
    ASSERT_TRUE(
        registry.setValue(Hive::LocalMachine, u"software\\VENDOR", u"LEVEL", Value::fromDword(2))
            .ok());
    EXPECT_EQ(valueNames(u"Software\\Vendor"), Names{u"Level"});
    const Result<Value> level =
        registry.getValue(Hive::LocalMachine, u"Software\\Vendor", u"level");
    ASSERT_TRUE(level.ok());
    EXPECT_EQ(level.value().toDword(), 2u);
}

// The expected order alpha, Alpha2, beta, Delta, GAMMA compares without case. A plain code-unit
// sort would give Alpha2, Delta, GAMMA, alpha, beta, because upper-case letters come first.
TEST_F(KeyOperationsTest, SubkeysAreListedInCaseInsensitiveOrderAndValuesInWritingOrder)
{
    Store registry = store();
    for (const char16_t* name : {u"beta", u"Alpha2", u"GAMMA", u"alpha", u"Delta"})
    {
        ASSERT_TRUE(registry.createKey(Hive::LocalMachine, std::u16string(u"K\\") + name).ok());
    }
    EXPECT_EQ(subkeys(u"K"), (Names{u"alpha", u"Alpha2", u"beta", u"Delta", u"GAMMA"}));

    // The empty name is an ordinary value here: it is listed second because it was written second,
    // not first because it sorts first.
    for (const char16_t* name : {u"z", u"", u"M", u"a"})
    {
        ASSERT_TRUE(registry.setValue(Hive::LocalMachine, u"K", name, Value::fromDword(1)).ok());
    }
    // Writing a value again keeps its place.
    ASSERT_TRUE(registry.setValue(Hive::LocalMachine, u"K", u"m", Value::fromString(u"x")).ok());
    // The write to "m" matched "M". There are still four entries, in first-write order and with
    // the spelling M, even though that value is now a string.
    EXPECT_EQ(valueNames(u"K"), (Names{u"z", u"", u"M", u"a"}));

    // readKey returns subkeys and values together, and its counts match the separate listings
    // above: 5 subkeys and 4 values.
    const Result<KeyContents> contents = registry.readKey(Hive::LocalMachine, u"K");
    ASSERT_TRUE(contents.ok());
    EXPECT_EQ(contents.value().subkeyNames.size(), 5u);
    EXPECT_EQ(contents.value().values.size(), 4u);
}

// deleteValue matches names without case, so DROP removes Drop, and it treats the empty name as a
// real value. Deleting a name that is already gone reports ValueNotFound.
TEST_F(KeyOperationsTest, DeleteValueRemovesOnlyThatValue)
{
    Store registry = store();
    ASSERT_TRUE(registry.createKey(Hive::LocalMachine, u"K").ok());
    ASSERT_TRUE(registry.setValue(Hive::LocalMachine, u"K", u"Keep", Value::fromDword(1)).ok());
    ASSERT_TRUE(registry.setValue(Hive::LocalMachine, u"K", u"Drop", Value::fromDword(2)).ok());
    ASSERT_TRUE(registry.setValue(Hive::LocalMachine, u"K", u"", Value::fromDword(3)).ok());

    EXPECT_TRUE(registry.deleteValue(Hive::LocalMachine, u"K", u"DROP").ok());
    EXPECT_TRUE(registry.deleteValue(Hive::LocalMachine, u"K", u"").ok());
    EXPECT_EQ(valueNames(u"K"), Names{u"Keep"});
    EXPECT_EQ(registry.deleteValue(Hive::LocalMachine, u"K", u"Drop").code(),
              ErrorCode::ValueNotFound);
    EXPECT_EQ(registry.getValue(Hive::LocalMachine, u"K", u"").code(), ErrorCode::ValueNotFound);
}

// deleteKey removes only a key without subkeys and otherwise reports KeyHasSubkeys and leaves the
// tree as it was. deleteTree removes a key with all its descendants and values and leaves its
// siblings alone. Neither accepts the root.
TEST_F(KeyOperationsTest, DeleteKeyRefusesSubkeysAndDeleteTreeTakesThem)
{
    Store registry = store();
    ASSERT_TRUE(registry.createKey(Hive::LocalMachine, u"A\\B\\C").ok());
    ASSERT_TRUE(registry.createKey(Hive::LocalMachine, u"A\\Sibling").ok());
    ASSERT_TRUE(registry.setValue(Hive::LocalMachine, u"A\\B", u"v", Value::fromDword(1)).ok());

    EXPECT_EQ(registry.deleteKey(Hive::LocalMachine, u"A\\B").code(), ErrorCode::KeyHasSubkeys);
    EXPECT_TRUE(registry.openKey(Hive::LocalMachine, u"A\\B\\C").ok());

    // C has no subkeys, so deleteKey succeeds, and the lower-case path still finds it.
    EXPECT_TRUE(registry.deleteKey(Hive::LocalMachine, u"a\\b\\c").ok());
    EXPECT_EQ(registry.openKey(Hive::LocalMachine, u"A\\B\\C").code(), ErrorCode::KeyNotFound);
    // D is added so that the deleteTree below has to remove more than one level under B.
    ASSERT_TRUE(registry.createKey(Hive::LocalMachine, u"A\\B\\C\\D").ok());

    EXPECT_TRUE(registry.deleteTree(Hive::LocalMachine, u"A\\b").ok());
    EXPECT_EQ(registry.openKey(Hive::LocalMachine, u"A\\B").code(), ErrorCode::KeyNotFound);
    EXPECT_EQ(subkeys(u"A"), Names{u"Sibling"});

    // A key created again after its deletion starts empty.
    ASSERT_TRUE(registry.createKey(Hive::LocalMachine, u"A\\B").ok());
    EXPECT_EQ(registry.getValue(Hive::LocalMachine, u"A\\B", u"v").code(),
              ErrorCode::ValueNotFound);
    EXPECT_TRUE(subkeys(u"A\\B").empty());

    // The root path is refused as InvalidRequest rather than being reported as missing.
    EXPECT_EQ(registry.deleteKey(Hive::LocalMachine, u"").code(), ErrorCode::InvalidRequest);
    EXPECT_EQ(registry.deleteTree(Hive::LocalMachine, u"").code(), ErrorCode::InvalidRequest);
}

// Every operation is wrapped to return a bare Status so one loop can check them all. The three
// paths miss at the top level, below an existing key, and below a missing key.
TEST_F(KeyOperationsTest, MissingKeysAreReportedByEveryOperation)
{
    Store registry = store();
    ASSERT_TRUE(registry.createKey(Hive::LocalMachine, u"Present").ok());
    using Operation = std::function<Status(Store&, std::u16string_view)>;
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"openKey",
         [](Store& s, std::u16string_view p) { return s.openKey(Hive::LocalMachine, p); }},
        {"readKey",
         [](Store& s, std::u16string_view p) { return s.readKey(Hive::LocalMachine, p).status(); }},
        {"getValue", [](Store& s, std::u16string_view p)
         { return s.getValue(Hive::LocalMachine, p, u"v").status(); }},
        {"setValue", [](Store& s, std::u16string_view p)
         { return s.setValue(Hive::LocalMachine, p, u"v", Value::fromDword(1)); }},
        {"deleteValue", [](Store& s, std::u16string_view p)
         { return s.deleteValue(Hive::LocalMachine, p, u"v"); }},
        {"deleteKey",
         [](Store& s, std::u16string_view p) { return s.deleteKey(Hive::LocalMachine, p); }},
        {"deleteTree",
         [](Store& s, std::u16string_view p) { return s.deleteTree(Hive::LocalMachine, p); }},
    };
    for (const auto& [name, operation] : operations)
    {
        SCOPED_TRACE(name);
        for (const std::u16string_view path : {u"Absent", u"Present\\Absent", u"Absent\\Deeper"})
        {
            const Status status = operation(registry, path);
            EXPECT_EQ(status.code(), ErrorCode::KeyNotFound) << status.message();
        }
    }
    // Neither setValue nor any other failed call created a key: the root still holds only Present.
    EXPECT_EQ(subkeys(u""), Names{u"Present"});
}

// Each path is refused with InvalidName by createKey, openKey and setValue alike. The paths cover
// empty components from stray or doubled backslashes, the control units line feed, zero and
// delete, and unpaired UTF-16 surrogates. The zero-unit path is built with an explicit length of
// 3, so the zero stays inside the string instead of ending the literal.
TEST_F(KeyOperationsTest, PathsTheStoreCannotHoldAreRefused)
{
    const std::vector<std::pair<const char*, std::u16string>> paths = {
        {"leading backslash", u"\\A"},
        {"trailing backslash", u"A\\"},
        {"empty name inside", u"A\\\\B"},
        {"lone backslash", u"\\"},
        {"line feed", u"A\nB"},
        {"zero unit", std::u16string(u"A\0B", 3)},
        {"delete character", u"A\u007F"},
        {"lone high surrogate", u"A\xD800"},
        {"lone low surrogate", u"\xDC00"
                               u"B"},
    };
    Store registry = store();
    for (const auto& [label, path] : paths)
    {
        SCOPED_TRACE(label);
        EXPECT_EQ(registry.createKey(Hive::LocalMachine, path).code(), ErrorCode::InvalidName);
        EXPECT_EQ(registry.openKey(Hive::LocalMachine, path).code(), ErrorCode::InvalidName);
        EXPECT_EQ(registry.setValue(Hive::LocalMachine, path, u"v", Value::fromDword(1)).code(),
                  ErrorCode::InvalidName);
    }
    // Refused requests leave nothing on disk: the LocalMachine hive file was never written.
    EXPECT_FALSE(std::filesystem::exists(registry.hiveFile(Hive::LocalMachine)));

    // Everything else a name may hold is kept.
    const std::u16string odd = u"A]\"[; @=\u00E9 \U0001F600 ";
    // Brackets, quotes, a semicolon, @, =, spaces at both ends, and accented and non-BMP
    // characters are all accepted. The key named odd gets a subkey of the same name, and the
    // listing returns that name unchanged.
    ASSERT_TRUE(registry.createKey(Hive::LocalMachine, odd + u"\\" + odd).ok());
    EXPECT_EQ(subkeys(odd), Names{odd});
}

// Writing to CurrentUser creates nothing in LocalMachine, not even its file, and the two hives use
// different files.
TEST_F(KeyOperationsTest, HivesAreSeparate)
{
    Store registry = store();
    ASSERT_TRUE(registry.createKey(Hive::CurrentUser, u"Software\\Mine").ok());
    ASSERT_TRUE(
        registry.setValue(Hive::CurrentUser, u"Software\\Mine", u"v", Value::fromDword(1)).ok());
    EXPECT_EQ(registry.openKey(Hive::LocalMachine, u"Software").code(), ErrorCode::KeyNotFound);
    EXPECT_FALSE(std::filesystem::exists(registry.hiveFile(Hive::LocalMachine)));
    EXPECT_NE(registry.hiveFile(Hive::LocalMachine), registry.hiveFile(Hive::CurrentUser));
}

// A store over a folder that does not exist yet reads each hive as an empty root without creating
// any directory. After a second Store on the same path writes, the first Store, built before that
// write, sees the new key.
TEST_F(KeyOperationsTest, ReadingANewFolderFindsEmptyHivesAndWritesNothing)
{
    const Store registry(folder() / "not" / "made" / "yet");
    EXPECT_TRUE(registry.openKey(Hive::LocalMachine, u"").ok());
    const Result<KeyContents> root = registry.readKey(Hive::CurrentUser, u"");
    ASSERT_TRUE(root.ok());
    EXPECT_TRUE(root.value().subkeyNames.empty());
    EXPECT_TRUE(root.value().values.empty());
    EXPECT_EQ(registry.openKey(Hive::LocalMachine, u"Software").code(), ErrorCode::KeyNotFound);
    EXPECT_FALSE(std::filesystem::exists(folder() / "not"));

    Store writer(folder() / "not" / "made" / "yet");
    ASSERT_TRUE(writer.createKey(Hive::LocalMachine, u"Software").ok());
    EXPECT_TRUE(registry.openKey(Hive::LocalMachine, u"Software").ok());
}

} // namespace
} // namespace QX::Registry::Testing
