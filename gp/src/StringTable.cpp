/*
 * Translates keys through the table named at construction. Each key is looked up and decoded from
 * UTF-8 once, then served from the cache. There are two process-wide tables, each built on its
 * first use.
 */
#include "qx/gp/StringTable.h"

namespace QX::GP
{
StringTable::StringTable(const char* tableName) : m_locaTable(tableName) {}

const String& StringTable::get(const char* key)
{
    const auto cached = m_mapCache.find(key);
    if (cached != m_mapCache.end())
        return cached->second;
    const std::string translation(m_locaTable.lookup(key).view());
    return m_mapCache.emplace(key, String::fromUtf8(translation.c_str())).first->second;
}

StringTable& StringTable::application()
{
    static StringTable table("application");
    return table;
}

StringTable& StringTable::library()
{
    static StringTable table("lib");
    return table;
}
} // namespace QX::GP
