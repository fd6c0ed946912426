/*
 * Holds the module whose resources carry the catalogues, and the language code used to name them.
 * The first byte of the code buffer also marks whether a language was never set or set to none;
 * localizationLanguage returns an empty string in both cases.
 */
#include "qx/gp/StringTable.h"

#include "win/Locale.h"

#include <cstring>

namespace QX::GP
{
namespace
{
// The first byte tells the state: 0 never set, 1 explicitly no language, else a code.
constexpr char kNeverSet = 0;
constexpr char kNoLanguage = 1;
constexpr size_t kLanguageCapacity = 16;

HMODULE g_localizationModule = nullptr;
char g_language[kLanguageCapacity] = {kNeverSet};

// Any language not listed, Portuguese for example, maps to "ENG".
const char* userLanguageCode()
{
    switch (PRIMARYLANGID(GetUserDefaultLangID()))
    {
    case LANG_GERMAN:
        return "DEU";
    case LANG_SPANISH:
        return "SPA";
    case LANG_FRENCH:
        return "FRA";
    case LANG_ITALIAN:
        return "ITA";
    case LANG_JAPANESE:
        return "JPN";
    default:
        return "ENG";
    }
}
} // namespace

namespace DETAIL
{
HMODULE localizationModule()
{
    return g_localizationModule;
}
} // namespace DETAIL

void setLocalizationModule(HMODULE module, const char* languageCode)
{
    g_localizationModule = module;
    const bool hasCode = languageCode && *languageCode;
    // For example, a module with a null or empty code and a German user gives "DEU". A null module
    // with no code records no language.
    const char* code = hasCode ? languageCode : (module ? userLanguageCode() : nullptr);
    if (!code)
    {
        g_language[0] = kNoLanguage;
        g_language[1] = '\0';
        return;
    }
    // strncpy leaves no terminator when the code is 15 characters or longer; the next line adds
    // one, so longer codes are cut to 15.
    std::strncpy(g_language, code, kLanguageCapacity - 1);
    g_language[kLanguageCapacity - 1] = '\0';
}

std::string localizationLanguage()
{
    if (g_language[0] == kNeverSet || g_language[0] == kNoLanguage)
        return std::string();
    return std::string(g_language);
}
} // namespace QX::GP
