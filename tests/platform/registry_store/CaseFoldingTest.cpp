// Names compare without regard to case in the scripts the store folds, and only there.
#include "RegistryFolder.h"

#include "registry/CaseFolding.h"

#include <string>
#include <vector>

namespace QX::Registry::Testing
{
namespace
{

// Each pair is a name a key and a value are created under, the spelling then used to look them up,
// and whether the store must treat the two as one name.
struct NamePair
{
    const char* label;
    std::u16string created;
    std::u16string looked;
    bool same;
};

// The true pairs differ only in case within one script. The false pairs cover different letters,
// an added accent, a one-to-many mapping (sharp s against SS), two unrelated signs, different
// lengths, and a pair outside the basic plane that must compare unit by unit.
const std::vector<NamePair> kNamePairs = {
    {"ASCII", u"Software", u"sOFTWARE", true},
    {"digits and signs stay", u"Key-1_x", u"KEY-1_X", true},
    {"Latin-1", u"\u00E4\u00F6\u00FC\u00E9\u00FE", u"\u00C4\u00D6\u00DC\u00C9\u00DE", true},
    {"y with diaeresis", u"\u00FF", u"\u0178", true},
    {"Latin Extended-A", u"\u0142\u017E\u0107\u013A", u"\u0141\u017D\u0106\u0139", true},
    {"Greek", u"\u03B1\u03B2\u03C9\u03AC\u03CE", u"\u0391\u0392\u03A9\u0386\u038F", true},
    {"Greek final sigma", u"\u03C2", u"\u03A3", true},
    {"Cyrillic", u"\u043F\u0440\u0438\u0432\u0435\u0442\u0451",
     u"\u041F\u0420\u0418\u0412\u0415\u0422\u0401", true},
    {"Armenian", u"\u0561\u0586", u"\u0531\u0556", true},
    {"Vietnamese", u"\u1EA1\u1EF9", u"\u1EA0\u1EF8", true},
    {"full-width", u"\uFF41\uFF5A", u"\uFF21\uFF3A", true},
    {"different letters", u"Key1", u"Key2", false},
    {"accent matters", u"a", u"\u00E4", false},
    {"sharp s is not SS", u"stra\u00DFe", u"STRASSE", false},
    {"multiplication and division signs", u"\u00F7", u"\u00D7", false},
    {"length matters", u"ab", u"abc", false},
    {"characters outside the basic plane compare exactly", u"\U00010428", u"\U00010400", false},
};

TEST(CaseFolding, FoldingIsStableAndKeepsUpperCase)
{
    // Folding a folded unit changes nothing, so every spelling of a name folds to one form.
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit)
    {
        // The counter is char32_t so that it can reach 0xFFFF and stop; a char16_t counter would
        // wrap to 0 and the loop would never end.
        const char16_t folded = foldCase(static_cast<char16_t>(unit));
        ASSERT_EQ(foldCase(folded), folded) << "unit " << std::hex << static_cast<unsigned>(unit);
    }
    // A to Z fold to themselves, so folded ASCII names keep their capitals.
    for (char16_t unit = u'A'; unit <= u'Z'; ++unit)
    {
        EXPECT_EQ(foldCase(unit), unit);
    }
}

class CaseFoldingStoreTest : public RegistryFolder
{
};

TEST_F(CaseFoldingStoreTest, KeysAndValuesAreFoundUnderEverySpellingOfTheirName)
{
    for (const NamePair& pair : kNamePairs)
    {
        SCOPED_TRACE(pair.label);
        // Equality is checked in both orders, because a lookup may hold either spelling.
        EXPECT_EQ(namesEqual(pair.created, pair.looked), pair.same);
        EXPECT_EQ(namesEqual(pair.looked, pair.created), pair.same);

        // Removing the hive file gives each pair an empty CurrentUser hive, so keys left by
        // earlier pairs cannot change the subkey count below.
        std::filesystem::remove(store().hiveFile(Hive::CurrentUser));
        Store registry = store();
        ASSERT_TRUE(registry.createKey(Hive::CurrentUser, pair.created).ok());
        ASSERT_TRUE(
            registry.setValue(Hive::CurrentUser, pair.created, pair.created, Value::fromDword(1))
                .ok());
        EXPECT_EQ(registry.openKey(Hive::CurrentUser, pair.looked).ok(), pair.same);
        EXPECT_EQ(registry.getValue(Hive::CurrentUser, pair.created, pair.looked).ok(), pair.same);

        // createKey returns true only when it made a new key. For the same name it finds the key
        // created above and returns false.
        const Result<bool> created = registry.createKey(Hive::CurrentUser, pair.looked);
        ASSERT_TRUE(created.ok());
        EXPECT_EQ(created.value(), !pair.same);
        const Result<std::vector<std::u16string>> names =
            registry.subkeyNames(Hive::CurrentUser, u"");
        ASSERT_TRUE(names.ok());
        // The single key keeps the spelling it was created with, not the one used for the second
        // createKey.
        if (pair.same)
        {
            EXPECT_TRUE(names.value() == std::vector<std::u16string>{pair.created});
        }
        else
        {
            // Names that differ give two separate keys under the root.
            EXPECT_EQ(names.value().size(), 2u);
        }
    }
}

} // namespace
} // namespace QX::Registry::Testing
