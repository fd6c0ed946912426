#include "win/Locale.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace
{
// The language part of a POSIX locale name such as "de_DE.UTF-8".
WORD primaryLanguageOf(const char* name)
{
    struct tEntry
    {
        const char* code;
        WORD language;
    };
    static const tEntry kLanguages[] = {
        {"de", LANG_GERMAN}, {"en", LANG_ENGLISH}, {"es", LANG_SPANISH},
        {"fr", LANG_FRENCH}, {"it", LANG_ITALIAN}, {"ja", LANG_JAPANESE},
    };
    for (const tEntry& entry : kLanguages)
    {
        if (std::strncmp(name, entry.code, 2) == 0 &&
            (name[2] == '\0' || name[2] == '_' || name[2] == '.' || name[2] == '@'))
            return entry.language;
    }
    return 0;
}
} // namespace

LANGID GetUserDefaultLangID()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(variable);
        if (value && *value)
        {
            const WORD language = primaryLanguageOf(value);
            if (language == 0)
                break; // "C", "POSIX" or a language the table does not name
            return MAKELANGID(language, SUBLANG_DEFAULT);
        }
    }
    return MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
}
