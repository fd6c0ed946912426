// The user's default language follows the locale environment in its usual order of precedence.

#include "win/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// One environment setup per case: nullptr means the variable is unset, and primary is the expected
// primary language.
struct tCase
{
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    WORD primary;
};

// Unsetting null values keeps a variable left from the previous case from deciding the language.
void setOrUnset(const char* name, const char* value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

TEST(LocaleTest, TheFirstSetVariableNamesTheLanguage)
{
    // LC_ALL outranks LC_MESSAGES, which outranks LANG; C, unlisted languages, malformed values
    // and no variable at all give English.
    const tCase cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", LANG_GERMAN},
        {nullptr, nullptr, "ja_JP", LANG_JAPANESE},
        {nullptr, nullptr, "es", LANG_SPANISH},
        {"fr_FR.UTF-8", nullptr, "de_DE", LANG_FRENCH},
        {nullptr, "it_IT", "de_DE", LANG_ITALIAN},
        {"", "it_IT", "de_DE", LANG_ITALIAN}, // an empty variable is not set
        {nullptr, nullptr, "C", LANG_ENGLISH},
        {nullptr, nullptr, "pt_BR", LANG_ENGLISH},
        {nullptr, nullptr, "dex", LANG_ENGLISH},
        {nullptr, nullptr, nullptr, LANG_ENGLISH},
    };
    for (const tCase& c : cases)
    {
        setOrUnset("LC_ALL", c.lcAll);
        setOrUnset("LC_MESSAGES", c.lcMessages);
        setOrUnset("LANG", c.lang);
        const LANGID id = GetUserDefaultLangID();
        EXPECT_EQ(PRIMARYLANGID(id), c.primary) << (c.lang ? c.lang : "(none)");
        // The sublanguage is SUBLANG_DEFAULT in every case, even when a region is given.
        EXPECT_EQ(SUBLANGID(id), SUBLANG_DEFAULT);
    }
    // All three are unset so later tests do not inherit the last case's locale.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
}
} // namespace
