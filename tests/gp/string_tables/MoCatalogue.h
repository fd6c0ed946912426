// Builds GNU gettext MO catalogues from data, in either byte order, for the string-table tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace moTest
{
struct tEntry
{
    std::string key;
    std::string translation;
};

// Header (7 words), key table, translation table, then the strings, each followed by a zero
// byte. The entries are written in the order given.
inline std::vector<std::uint8_t> buildCatalogue(const std::vector<tEntry>& entries, bool bigEndian)
{
    std::vector<std::uint8_t> out;
    auto word = [&out, bigEndian](std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
        {
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    const std::uint32_t n = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t keyTable = 28;
    const std::uint32_t translationTable = keyTable + 8 * n;
    std::uint32_t next = translationTable + 8 * n;

    word(0x950412DE);
    word(0); // revision
    word(n);
    word(keyTable);
    word(translationTable);
    word(0); // no hash table
    word(0);
    std::string strings;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys, translations;
    for (const tEntry& e : entries)
    {
        keys.emplace_back(static_cast<std::uint32_t>(e.key.size()), next);
        strings += e.key;
        strings.push_back('\0');
        next += static_cast<std::uint32_t>(e.key.size()) + 1;
    }
    for (const tEntry& e : entries)
    {
        translations.emplace_back(static_cast<std::uint32_t>(e.translation.size()), next);
        strings += e.translation;
        strings.push_back('\0');
        next += static_cast<std::uint32_t>(e.translation.size()) + 1;
    }
    for (const auto& [length, offset] : keys)
    {
        word(length);
        word(offset);
    }
    for (const auto& [length, offset] : translations)
    {
        word(length);
        word(offset);
    }
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

// Overwrites one 32-bit word at a byte offset in the catalogue's byte order.
inline void patchWord(std::vector<std::uint8_t>& data, std::size_t offset, std::uint32_t value,
                      bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
    {
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        data[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> shift);
    }
}
} // namespace moTest
