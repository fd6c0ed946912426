/*
 * Loads one translation catalogue per table and language from a "LOCA" resource named after the
 * table and the language code, into a map sorted by key. The catalogue starts with a 20-byte
 * header of 32-bit words. The magic word decides the byte order of every later word. The key and
 * translation tables each hold count entries of length and offset. Any read outside the data
 * rejects the whole catalogue and leaves the map empty. lookup falls back to the key itself, so
 * untranslated text shows as its key.
 */
#include "qx/gp/StringTable.h"

#include "win/Resources.h"

#include <cstdint>
#include <cstring>

namespace QX::GP
{
namespace DETAIL
{
HMODULE localizationModule();
}

namespace
{
constexpr std::uint32_t kMagic = 0x950412DE;
constexpr std::uint32_t kMagicSwapped = 0xDE120495;
constexpr std::uint64_t kHeaderSize = 20; // magic, revision, count, key table, translation table

// Bounds-checked reads of 32-bit words in the catalogue's byte order.
class CatalogueReader
{
public:
    // The reader does not own the data; every read is checked against size.
    CatalogueReader(const std::uint8_t* data, std::size_t size) : m_pData(data), m_nSize(size) {}

    void setSwapped(bool swapped) { m_bSwapped = swapped; }

    bool word(std::uint64_t offset, std::uint32_t& value) const
    {
        // The offset is tested first so that size minus offset cannot wrap. For example, with size
        // 20, offset 16 passes and offset 18 fails.
        if (offset > m_nSize || m_nSize - offset < 4)
            return false;
        std::memcpy(&value, m_pData + offset, 4);
        if (m_bSwapped)
            value = __builtin_bswap32(value);
        return true;
    }

    // The bytes of a string entry up to its first zero byte.
    bool text(std::uint32_t length, std::uint32_t offset, std::string& out) const
    {
        // The length bytes must lie inside the data. A zero byte inside them ends the string
        // early, and a length of 0 gives an empty string.
        if (offset > m_nSize || m_nSize - offset < length)
            return false;
        const char* bytes = reinterpret_cast<const char*>(m_pData + offset);
        out.assign(bytes, strnlen(bytes, length));
        return true;
    }

private:
    const std::uint8_t* m_pData;
    std::size_t m_nSize;
    bool m_bSwapped = false;
};
} // namespace

LocaTable::LocaTable(const char* tableName)
{
    // With no language, either never set or set to none, or with a null name, the map stays empty
    // and every lookup returns its key.
    const std::string language = localizationLanguage();
    if (language.empty() || !tableName)
        return;
    const HMODULE module = DETAIL::localizationModule();
    // For example, a table "Menu" with language "DEU" looks for the resource "Menu_DEU".
    const std::string name = std::string(tableName) + "_" + language;
    HRSRC resource = FindResourceA(module, name.c_str(), "LOCA");
    if (!resource)
        return;
    HGLOBAL loaded = LoadResource(module, resource);
    const DWORD size = SizeofResource(module, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data && size > 0)
        loadCatalogue(data, size);
}

bool LocaTable::loadCatalogue(const void* data, std::size_t size)
{
    // Cleared first, so a rejected catalogue leaves the table empty rather than holding the
    // entries of an earlier load.
    m_mapEntries.clear();
    if (!data || size < kHeaderSize)
        return false;
    CatalogueReader reader(static_cast<const std::uint8_t*>(data), size);

    std::uint32_t magic = 0;
    // size is at least 20 here, so the five header reads succeed and their results need no check.
    reader.word(0, magic);
    // The magic is read in native order. Reading the swapped form means the catalogue has the
    // other byte order, so every later word is swapped.
    if (magic == kMagicSwapped)
        reader.setSwapped(true);
    else if (magic != kMagic)
        return false;

    std::uint32_t revision = 0, count = 0, keyTable = 0, translationTable = 0;
    reader.word(4, revision);
    reader.word(8, count);
    reader.word(12, keyTable);
    reader.word(16, translationTable);
    if (revision != 0)
        return false;
    // Both tables of count 8-byte entries must lie inside the data.
    const std::uint64_t tableBytes = std::uint64_t{count} * 8;
    // The product is 64-bit, so a large count cannot wrap. For example, count 3 needs 24 bytes
    // from each table's offset.
    if (keyTable > size || size - keyTable < tableBytes || translationTable > size ||
        size - translationTable < tableBytes)
        return false;

    std::map<std::string, std::string, std::less<>> entries;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint32_t keyLength = 0, keyOffset = 0, valueLength = 0, valueOffset = 0;
        if (!reader.word(keyTable + std::uint64_t{i} * 8, keyLength) ||
            !reader.word(keyTable + std::uint64_t{i} * 8 + 4, keyOffset))
            return false;
        if (keyLength == 0)
            continue; // the catalogue header
        std::string key, value;
        if (!reader.text(keyLength, keyOffset, key) ||
            !reader.word(translationTable + std::uint64_t{i} * 8, valueLength) ||
            !reader.word(translationTable + std::uint64_t{i} * 8 + 4, valueOffset) ||
            !reader.text(valueLength, valueOffset, value))
            return false;
        // When a key appears twice, the later entry replaces the earlier one.
        entries[std::move(key)] = std::move(value);
    }
    // The entries are moved in only after every entry has been read, so a failure partway through
    // leaves the map empty.
    m_mapEntries = std::move(entries);
    return true;
}

NarrowTextRef LocaTable::lookup(const char* key) const
{
    // A null key gives an empty reference, and a key not in the catalogue comes back as itself.
    if (!key)
        return NarrowTextRef();
    const auto found = m_mapEntries.find(std::string_view(key));
    if (found == m_mapEntries.end())
        return NarrowTextRef(key);
    return NarrowTextRef(found->second);
}
} // namespace QX::GP
