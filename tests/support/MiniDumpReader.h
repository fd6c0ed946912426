// Reads a minidump file back for tests: the header, the directory and the streams, each checked
// to lie inside the file.
#pragma once

#include "win/MiniDumpFormat.h"
#include "win/ThreadContext.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace QXTest
{
// Reads the whole file into memory once; every accessor then reads that copy through inside(), so
// an offset or size past the end gives false or nullopt instead of a read beyond the buffer.
class MiniDumpReader
{
public:
    explicit MiniDumpReader(const std::string& nativePath)
    {
        // Opened at the end so tellg gives the size; a file that cannot be opened leaves m_bytes
        // empty, the header read then fails and the reader is invalid.
        std::ifstream in(nativePath, std::ios::binary | std::ios::ate);
        if (in)
        {
            m_bytes.resize(static_cast<std::size_t>(in.tellg()));
            in.seekg(0);
            in.read(reinterpret_cast<char*>(m_bytes.data()),
                    static_cast<std::streamsize>(m_bytes.size()));
        }
        // Valid needs a header that fits and carries the signature, then every directory entry
        // fitting and pointing at a stream inside the file.
        m_valid = read(0, m_header) && m_header.Signature == MINIDUMP_SIGNATURE;
        for (ULONG i = 0; m_valid && i < m_header.NumberOfStreams; ++i)
        {
            MINIDUMP_DIRECTORY entry{};
            // The offset is worked in 64 bits so a large index cannot wrap; the loop stops at the
            // first bad entry, but that entry is still pushed, so directory() can end with it when
            // valid() is false.
            m_valid = read(m_header.StreamDirectoryRva + std::uint64_t(i) * sizeof(entry), entry) &&
                      inside(entry.Location.Rva, entry.Location.DataSize);
            m_directory.push_back(entry);
        }
    }

    bool valid() const { return m_valid; }
    std::size_t size() const { return m_bytes.size(); }
    const MINIDUMP_HEADER& header() const { return m_header; }
    const std::vector<MINIDUMP_DIRECTORY>& directory() const { return m_directory; }

    // The first entry of a type wins; later entries of the same type are never returned.
    std::optional<MINIDUMP_LOCATION_DESCRIPTOR> stream(ULONG type) const
    {
        for (const MINIDUMP_DIRECTORY& entry : m_directory)
        {
            if (entry.StreamType == type)
                return entry.Location;
        }
        return std::nullopt;
    }

    // Copies bytes with memcpy, so the file's offsets need no alignment, and T is filled bitwise.
    template <class T> bool read(std::uint64_t offset, T& out) const
    {
        if (!inside(offset, sizeof(T)))
            return false;
        std::memcpy(static_cast<void*>(&out), m_bytes.data() + offset, sizeof(T));
        return true;
    }

    // A list stream: the 32-bit count and its entries.
    template <class T> std::optional<std::vector<T>> list(ULONG type) const
    {
        const auto location = stream(type);
        ULONG count = 0;
        // The stream must be exactly the count plus its entries: 3 entries of 8 bytes need
        // DataSize 4 + 24 = 28, and any other size gives nullopt.
        if (!location || !read(location->Rva, count) ||
            location->DataSize != sizeof(ULONG) + std::uint64_t(count) * sizeof(T))
            return std::nullopt;
        std::vector<T> entries(count);
        for (ULONG i = 0; i < count; ++i)
        {
            if (!read(location->Rva + sizeof(ULONG) + std::uint64_t(i) * sizeof(T), entries[i]))
                return std::nullopt;
        }
        return entries;
    }

    std::optional<std::u16string> string(ULONG rva) const
    {
        ULONG length = 0;
        // Layout: a 32-bit byte length, that many bytes of UTF-16, then a two-byte zero not
        // counted in the length; odd lengths are refused, and length 6 needs 8 bytes after the
        // length field.
        if (!read(rva, length) || length % 2 || !inside(rva + 4, length + 2))
            return std::nullopt;
        std::u16string text(length / 2, u'\0');
        std::memcpy(text.data(), m_bytes.data() + rva + 4, length);
        char16_t terminator = 1;
        std::memcpy(&terminator, m_bytes.data() + rva + 4 + length, 2);
        if (terminator != 0)
            return std::nullopt;
        return text;
    }

    std::optional<std::vector<unsigned char>> bytes(const MINIDUMP_LOCATION_DESCRIPTOR& at) const
    {
        if (!inside(at.Rva, at.DataSize))
            return std::nullopt;
        return std::vector<unsigned char>(m_bytes.begin() + at.Rva,
                                          m_bytes.begin() + at.Rva + at.DataSize);
    }

    bool inside(std::uint64_t offset, std::uint64_t size) const
    {
        // Checks offset first, then compares size with what is left, so offset + size is never
        // computed and cannot overflow; an empty range exactly at the end counts as inside.
        return offset <= m_bytes.size() && size <= m_bytes.size() - offset;
    }

    const std::vector<unsigned char>& raw() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
    MINIDUMP_HEADER m_header{};
    std::vector<MINIDUMP_DIRECTORY> m_directory;
    bool m_valid = false;
};
} // namespace QXTest
