// String tables found through the localization module's resources, the per-literal cache, and
// how the language is chosen.

#include "MoCatalogue.h"

#include "qx/gp/StringTable.h"

#include "win/Resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
using namespace QX::GP;

// Handles are spaced 0x10000 apart, so fakeModule(7) gives 0x70000.
HMODULE fakeModule(std::uintptr_t n)
{
    return reinterpret_cast<HMODULE>(0x10000 * n);
}

class StringTableTest : public ::testing::Test
{
protected:
    // Resources are named "<table>_<code>" under type "LOCA". "application" has a little-endian
    // German catalogue, while "lib" has only a big-endian French one.
    void SetUp() override
    {
        const auto german = moTest::buildCatalogue({{"", "header"},
                                                    {"Exit", "Beenden"},
                                                    {"Close", "Schlie\xC3\x9F"
                                                              "en"}},
                                                   false);
        qxwin::addResource(m_module, "LOCA", "application_DEU", german.data(), german.size());
        const auto french = moTest::buildCatalogue({{"Exit", "Quitter"}}, true);
        qxwin::addResource(m_module, "LOCA", "lib_FRA", french.data(), french.size());
    }
    void TearDown() override
    {
        qxwin::removeResources(m_module);
        // The module and language are global, so they are cleared here before the next test.
        setLocalizationModule(nullptr, nullptr);
    }

    const HMODULE m_module = fakeModule(7);
};

TEST_F(StringTableTest, LoadsTheTableOfTheLanguageFromTheModule)
{
    setLocalizationModule(m_module, "DEU");
    // The table is found when the StringTable is built, using the module and language set at that
    // moment.
    StringTable application("application");
    EXPECT_EQ(application.get("Exit"), u"Beenden");
    EXPECT_EQ(application.get("Close"), u"Schlie\u00DFen"); // decoded as UTF-8
    EXPECT_EQ(application.get("Mirolan"), u"Mirolan");

    StringTable lib("lib"); // no "lib_DEU" resource
    EXPECT_EQ(lib.get("Exit"), u"Exit");

    setLocalizationModule(m_module, "FRA");
    StringTable frenchLib("lib");
    EXPECT_EQ(frenchLib.get("Exit"), u"Quitter"); // a big-endian catalogue
}

TEST_F(StringTableTest, ResourceNamesIgnoreLetterCase)
{
    setLocalizationModule(m_module, "deu");
    StringTable application("Application");
    EXPECT_EQ(application.get("Exit"), u"Beenden");
}

TEST_F(StringTableTest, NoLanguageMeansNoTable)
{
    // A null module with a null code means no language at all. This differs from a real module
    // with a null code, which takes the user's language in the last test.
    setLocalizationModule(nullptr, nullptr);
    EXPECT_EQ(localizationLanguage(), "");
    StringTable application("application");
    EXPECT_EQ(application.locaTable().size(), 0u);
    EXPECT_EQ(application.get("Exit"), u"Exit");
    EXPECT_EQ(application.get("Mirolan"), u"Mirolan");

    setLocalizationModule(nullptr, "");
    EXPECT_EQ(localizationLanguage(), "");
}

TEST_F(StringTableTest, ATableKeepsWhatItLoadedWhenTheLanguageChanges)
{
    setLocalizationModule(m_module, "DEU");
    StringTable application("application");
    setLocalizationModule(nullptr, nullptr);
    EXPECT_EQ(application.get("Exit"), u"Beenden");
}

TEST_F(StringTableTest, CachesOneStringPerKeyLiteral)
{
    setLocalizationModule(m_module, "DEU");
    StringTable application("application");
    // The cache is keyed by the literal's address. The same array gives back the same String
    // object, while equal text at another address gets its own.
    static const char first[] = "Exit";
    static const char second[] = "Exit"; // the same text in another object
    const String& a = application.get(first);
    const String& b = application.get(second);
    EXPECT_EQ(&application.get(first), &a);
    EXPECT_NE(&a, &b);
    EXPECT_EQ(a, u"Beenden");
    EXPECT_EQ(b, u"Beenden");
    // References stay valid while more keys are added.
    static char keys[200][2]; // distinct addresses
    for (int i = 0; i < 200; ++i)
    {
        keys[i][0] = static_cast<char>('a' + i % 26);
        application.get(keys[i]);
    }
    EXPECT_EQ(a, u"Beenden");
}

TEST_F(StringTableTest, TheLibraryTablesExistOnce)
{
    EXPECT_EQ(&StringTable::application(), &StringTable::application());
    EXPECT_EQ(&StringTable::library(), &StringTable::library());
    EXPECT_NE(&StringTable::application(), &StringTable::library());
    EXPECT_EQ(StringTable::library().get("Mirolan"), u"Mirolan");
}

TEST_F(StringTableTest, AnExplicitCodeIsKeptUpToFifteenCharacters)
{
    setLocalizationModule(m_module, "ENG");
    EXPECT_EQ(localizationLanguage(), "ENG");
    // A code longer than 15 characters keeps only its first 15.
    setLocalizationModule(nullptr, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(localizationLanguage(), "ABCDEFGHIJKLMNO");
}

TEST_F(StringTableTest, AModuleWithoutACodeTakesTheUsersLanguage)
{
    // The language comes from the first two letters of LANG; region and encoding are ignored. pt
    // and C both give ENG. An empty code and a null code both take this path.
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "DEU"}, {"es_ES", "SPA"}, {"fr_CA.UTF-8", "FRA"}, {"it", "ITA"},
        {"ja_JP.UTF-8", "JPN"}, {"en_GB", "ENG"}, {"pt_BR", "ENG"},       {"C", "ENG"},
    };
    // These are cleared so that only LANG decides each case.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    for (const auto& [locale, code] : cases)
    {
        setenv("LANG", locale, 1);
        setLocalizationModule(m_module, "");
        EXPECT_EQ(localizationLanguage(), code) << locale;
        setLocalizationModule(m_module, nullptr);
        EXPECT_EQ(localizationLanguage(), code) << locale;
    }
    unsetenv("LANG");
}
} // namespace
