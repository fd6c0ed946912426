// Localized string tables: catalogues in the GNU gettext MO format, linked as resources of type
// "LOCA" named "<table>_<language>", looked up by 8-bit key with the key itself as the fallback.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/TextRef.h"

#include "win/Types.h"

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>

namespace QX::GP
{
// Sets the module whose resources hold the tables and the language. With no module and no (or
// an empty) code, no language: no table is ever loaded. A non-empty code is kept (at most 15
// characters). A module without a code takes the user's language: "DEU", "SPA", "FRA", "ITA",
// "JPN", any other "ENG". Tables made before the call keep what they loaded.
void setLocalizationModule(HMODULE module, const char* languageCode);

// The language code set, empty when none is set.
std::string localizationLanguage();

class LocaTable
{
public:
    // Loads "<tableName>_<language>" when a language is set; an empty table otherwise.
    explicit LocaTable(const char* tableName);

    // The translation, or the key itself when the table has none.
    NarrowTextRef lookup(const char* key) const;

    // Replaces the contents with a catalogue in either byte order. A wrong magic or revision, or
    // any count, length or offset that does not fit in the data, leaves the table empty and
    // returns false.
    bool loadCatalogue(const void* data, std::size_t size);

    std::size_t size() const { return m_mapEntries.size(); }

private:
    std::map<std::string, std::string, std::less<>> m_mapEntries;
};

class StringTable
{
public:
    explicit StringTable(const char* tableName);

    // The text for a key literal: cached by the key's address, so each literal is converted
    // once; the reference stays valid while the table exists.
    const String& get(const char* key);

    const LocaTable& locaTable() const { return m_locaTable; }

    // The library-wide tables "application" and "lib", made on first use.
    static StringTable& application();
    static StringTable& library();

private:
    LocaTable m_locaTable;
    std::unordered_map<const char*, String> m_mapCache;
};
} // namespace QX::GP
