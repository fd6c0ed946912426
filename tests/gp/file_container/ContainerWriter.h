// A test-only writer of file containers, written from the format's description and independent
// of the reader: MTD blocks, chains of TOCs with or without an id mapping, both entry sizes,
// items that are containers themselves, and splitting into part files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace QXTest
{
using Bytes = std::vector<unsigned char>;

// One item as the writer lays it out: name, id, version, payload and four extra words stored in
// the entry.
struct tItem
{
    std::u16string name;
    uint32_t id = 0;
    uint32_t version = 0;
    Bytes data;
    uint32_t words[4] = {0, 0, 0, 0};
};

// One TOC: its items in entry order, whether an id mapping precedes the entries, and the entry
// size.
struct tToc
{
    std::vector<tItem> items;
    bool withMapping = false;
    bool largeEntries = false; // format word 1: 640-byte header and entries
};

// One 256-byte MTD block; type 2 carries an id and a part count, type 1 a name.
struct tMtdBlock
{
    uint32_t type = 2;
    uint32_t id = 0;
    uint32_t partCount = 1;
    uint32_t skip = 0;
    std::u16string name; // type 1
};

// Little-endian, low byte first; the bytes at at..at+3 must already exist.
inline void put32(Bytes& out, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Low 32-bit word first, then the high word.
inline void put64(Bytes& out, std::size_t at, uint64_t value)
{
    put32(out, at, static_cast<uint32_t>(value));
    put32(out, at + 4, static_cast<uint32_t>(value >> 32));
}

inline uint32_t get32(const Bytes& in, std::size_t at)
{
    return static_cast<uint32_t>(in[at]) | (static_cast<uint32_t>(in[at + 1]) << 8) |
           (static_cast<uint32_t>(in[at + 2]) << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}

// With a three-letter kind the marker is exactly 16 bytes: 9 before the kind and 4 after.
inline void putMarker(Bytes& out, std::size_t at, const char* kind)
{
    const std::string marker = std::string("/\\ QX FC ") + kind + "  /\\";
    std::memcpy(out.data() + at, marker.data(), 16);
}

// The type is at 132, the id and part count at 136 and 144 for type 2 only, and the skip at 148;
// skip zero bytes are appended, so a skip of 512 makes a 768-byte block.
inline Bytes mtdBlock(const tMtdBlock& block)
{
    Bytes out(256, 0);
    putMarker(out, 0, "MTD");
    if (block.type == 1)
    {
        // At most 33 UTF-16 characters, filling bytes 66 to 131 just before the type field.
        for (std::size_t i = 0; i < block.name.size() && i < 33; ++i)
        {
            out[66 + 2 * i] = static_cast<unsigned char>(block.name[i]);
            out[67 + 2 * i] = static_cast<unsigned char>(block.name[i] >> 8);
        }
    }
    put32(out, 132, block.type);
    if (block.type == 2)
    {
        put32(out, 136, block.id);
        put32(out, 144, block.partCount);
    }
    put32(out, 148, block.skip);
    out.resize(256 + block.skip, 0);
    return out;
}

inline std::size_t entrySize(const tToc& toc)
{
    return toc.largeEntries ? 640 : 160;
}

// Offsets of the TOC's parts, for tests that damage a field on purpose.
struct tTocLayout
{
    std::size_t header = 0;
    std::size_t mapping = 0;
    std::size_t entries = 0;
    std::size_t data = 0;
    std::size_t end = 0;
};

// The TOC is a header of one entry's size, an optional mapping of 8 bytes per item, count plus one
// entries and then the item data; two small entries with a mapping give 160 + 16 + 480 = 656 bytes
// before the data.
inline Bytes tocBytes(const tToc& toc, tTocLayout* layout = nullptr)
{
    const std::size_t size = entrySize(toc);
    const uint32_t count = static_cast<uint32_t>(toc.items.size());
    uint64_t dataSize = 0;
    for (const auto& item : toc.items)
        dataSize += item.data.size();
    const std::size_t mappingBytes = toc.withMapping ? 8 * count : 0;
    // One entry more than the items: the closing entry after the last.
    Bytes out(size + mappingBytes + (count + 1) * size, 0);
    put32(out, 0, toc.largeEntries ? 1 : 0);
    put32(out, 8, 0xF0F0F0F0u);
    put32(out, 12, 0xF0F0F0F0u);
    put32(out, 16, count);
    put32(out, 20, toc.withMapping ? 1 : 0);
    put64(out, 24, dataSize);
    putMarker(out, 32, "TOC");

    if (toc.withMapping)
    {
        std::vector<std::pair<uint32_t, uint32_t>> records; // id, index
        for (uint32_t i = 0; i < count; ++i)
            records.emplace_back(toc.items[i].id, i);
        // Mapping records are sorted by id, keeping entry order among equal ids, and each is
        // stored as index then id.
        std::stable_sort(records.begin(), records.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (uint32_t i = 0; i < count; ++i)
        {
            put32(out, size + 8 * i, records[i].second);
            put32(out, size + 8 * i + 4, records[i].first);
        }
    }

    const std::size_t entries = size + mappingBytes;
    uint64_t offset = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const tItem& item = toc.items[i];
        const std::size_t at = entries + i * size;
        // Offsets are relative to the data area and accumulate: "first item" then "second item"
        // give 0 and 10.
        put64(out, at, offset);
        put32(out, at + 8, item.id);
        put32(out, at + 12, item.version);
        for (int w = 0; w < 4; ++w)
            put32(out, at + 16 + 4 * w, item.words[w]);
        // A small entry keeps 63 characters, a large one 303, so a terminator always fits.
        const std::size_t room = (size - 32) / 2 - 1; // keep a terminator
        for (std::size_t c = 0; c < item.name.size() && c < room; ++c)
        {
            out[at + 32 + 2 * c] = static_cast<unsigned char>(item.name[c]);
            out[at + 33 + 2 * c] = static_cast<unsigned char>(item.name[c] >> 8);
        }
        offset += item.data.size();
    }
    // The closing entry stays all zero.
    if (layout)
    {
        layout->mapping = size;
        layout->entries = entries;
        // Recorded before the payloads are appended, so it marks where the data area begins.
        layout->data = out.size();
    }
    for (const auto& item : toc.items)
        out.insert(out.end(), item.data.begin(), item.data.end());
    if (layout)
        layout->end = out.size();
    return out;
}

// MTD blocks, then the TOCs one after the other. layouts, when given, receive each TOC's
// offsets in the container.
inline Bytes containerBytes(const std::vector<tMtdBlock>& blocks, const std::vector<tToc>& tocs,
                            std::vector<tTocLayout>* layouts = nullptr)
{
    Bytes out;
    for (const auto& block : blocks)
    {
        const Bytes bytes = mtdBlock(block);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    for (const auto& toc : tocs)
    {
        tTocLayout layout;
        const Bytes bytes = tocBytes(toc, &layout);
        // The TOC's offsets are relative to its own start, so each is moved by the bytes already
        // written ahead of it.
        layout.header += out.size();
        layout.mapping += out.size();
        layout.entries += out.size();
        layout.data += out.size();
        layout.end += out.size();
        if (layouts)
            layouts->push_back(layout);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

inline tItem item(const std::u16string& name, uint32_t id, const std::string& text,
                  uint32_t version = 0)
{
    tItem result;
    result.name = name;
    result.id = id;
    result.version = version;
    result.data.assign(text.begin(), text.end());
    return result;
}

inline tItem item(const std::u16string& name, uint32_t id, const Bytes& data, uint32_t version = 0)
{
    tItem result;
    result.name = name;
    result.id = id;
    result.version = version;
    result.data = data;
    return result;
}

// Cuts bytes into pieces of at most partSize (the last takes the rest).
inline std::vector<Bytes> splitIntoParts(const Bytes& bytes, std::size_t partSize)
{
    // Ten bytes with a part size of 4 give parts of 4, 4 and 2; empty input gives no parts.
    std::vector<Bytes> parts;
    for (std::size_t at = 0; at < bytes.size(); at += partSize)
        parts.emplace_back(bytes.begin() + at,
                           bytes.begin() + std::min(bytes.size(), at + partSize));
    return parts;
}
} // namespace QXTest
