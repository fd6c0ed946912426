/*
 * Parses the binary shell link format into a tShellLink, checking every length against the file
 * before reading. parseShellLink reads the fixed header, then walks the optional sections in file
 * order while advancing one shared offset. The item-id list is skipped, the link-info record
 * yields a local path, the counted strings fill the name, relative path, working directory,
 * arguments and icon location, and the extra-data blocks are only checked for size. A section that
 * does not fit fails the whole parse and leaves out untouched.
 */
#include "ShellLinkFile.h"

#include "win/ShellLink.h"
#include "win/ShellLinkFormat.h"
#include "win/TextConversion.h"

#include <cstring>

namespace qxwin::detail
{
namespace
{
// A bounded view of the file's bytes; every read checks that it fits.
class Bytes
{
public:
    // Holds a reference, so the vector must outlive the view.
    explicit Bytes(const std::vector<unsigned char>& bytes) : m_bytes(bytes) {}

    bool fits(std::size_t offset, std::size_t size) const
    {
        // Written as a subtraction so that offset plus size cannot wrap: on a 20-byte file, offset
        // 10 with size SIZE_MAX fails because the size exceeds 10.
        return offset <= m_bytes.size() && size <= m_bytes.size() - offset;
    }
    template <class T> bool read(std::size_t offset, T& out) const
    {
        if (!fits(offset, sizeof(T)))
            return false;
        // memcpy allows any alignment of the offset inside the byte vector.
        std::memcpy(static_cast<void*>(&out), m_bytes.data() + offset, sizeof(T));
        return true;
    }
    // Unchecked, so callers must first check the range with fits or a limit.
    const unsigned char* at(std::size_t offset) const { return m_bytes.data() + offset; }
    std::size_t size() const { return m_bytes.size(); }

private:
    const std::vector<unsigned char>& m_bytes;
};

// Converts with the active code page; a failed conversion gives an empty string.
std::u16string fromAnsi(const unsigned char* text, std::size_t length)
{
    if (length == 0)
        return {};
    const auto* source = reinterpret_cast<const char*>(text);
    const int count = static_cast<int>(length);
    const int needed = MultiByteToWideChar(CP_ACP, 0, source, count, nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(needed > 0 ? needed : 0), u'\0');
    if (needed > 0)
        MultiByteToWideChar(CP_ACP, 0, source, count, wide.data(), needed);
    return wide;
}

// The item-id list: its items must end exactly at its size with the 16-bit terminator.
bool skipIdList(const Bytes& bytes, std::size_t& offset)
{
    WORD listSize = 0;
    // listSize counts the bytes after the 2-byte size field; it must fit in the file and hold at
    // least the terminator.
    if (!bytes.read(offset, listSize) || !bytes.fits(offset + 2, listSize) || listSize < 2)
        return false;
    // For example, listSize 6 at offset 76 gives end 84: one 4-byte item at 78 and the terminator
    // at 82.
    const std::size_t end = offset + 2 + listSize;
    std::size_t item = offset + 2;
    for (;;)
    {
        WORD itemSize = 0;
        // Each item needs room for its own size field before end.
        if (item + 2 > end || !bytes.read(item, itemSize))
            return false;
        if (itemSize == 0)
            break;
        // itemSize includes its size field, so a value under 2 would never advance; an item
        // running past end is rejected.
        if (itemSize < 2 || itemSize > end - item)
            return false;
        item += itemSize;
    }
    // The terminator must be the last 2 bytes of the list, so trailing bytes fail the list.
    if (item + 2 != end)
        return false;
    offset = end;
    return true;
}

// An 8-bit text ended by a 0 inside [start, limit).
bool ansiString(const Bytes& bytes, std::size_t start, std::size_t limit, std::u16string& out)
{
    // With no zero before limit the read fails rather than running into the next bytes.
    for (std::size_t i = start; i < limit; ++i)
    {
        if (*bytes.at(i) == 0)
        {
            out = fromAnsi(bytes.at(start), i - start);
            return true;
        }
    }
    return false;
}

// A UTF-16 text ended by a 0 inside [start, limit).
bool unicodeString(const Bytes& bytes, std::size_t start, std::size_t limit, std::u16string& out)
{
    std::u16string text;
    // Only whole 16-bit units are read; a final odd byte is never taken as half a unit, and the
    // text then counts as unterminated.
    for (std::size_t i = start; i + 2 <= limit; i += 2)
    {
        char16_t c = 0;
        std::memcpy(&c, bytes.at(i), 2);
        if (c == 0)
        {
            out = text;
            return true;
        }
        text.push_back(c);
    }
    return false;
}

bool readLinkInfo(const Bytes& bytes, std::size_t& offset, std::u16string& localPath)
{
    LINK_INFO_HEADER header{};
    // LinkInfoSize must cover the fixed header and fit in the file.
    if (!bytes.read(offset, header) || header.LinkInfoSize < sizeof(LINK_INFO_HEADER) ||
        !bytes.fits(offset, header.LinkInfoSize))
        return false;
    // A header size of 0x1C carries only the ANSI offsets. A size of 0x24 or more also carries the
    // two Unicode offsets right after the fixed header, and any other size is rejected.
    const bool unicodeOffsets = header.LinkInfoHeaderSize >= 0x24;
    if ((header.LinkInfoHeaderSize != 0x1C && !unicodeOffsets) ||
        header.LinkInfoHeaderSize > header.LinkInfoSize)
        return false;
    const std::size_t start = offset;
    // limit bounds every string search within this record.
    const std::size_t limit = start + header.LinkInfoSize;
    // Every offset that is used lies after the header and inside the record.
    auto inside = [&](DWORD relative)
    { return relative >= header.LinkInfoHeaderSize && relative < header.LinkInfoSize; };

    // Without this flag there is no local path and the record is only skipped.
    if (header.LinkInfoFlags & LINK_INFO_VOLUME_ID_AND_LOCAL_BASE_PATH)
    {
        VOLUME_ID_HEADER volume{};
        // VolumeIDSize must exceed 16 bytes and stay within the record from its offset.
        if (!inside(header.VolumeIDOffset) || !inside(header.LocalBasePathOffset) ||
            !bytes.read(start + header.VolumeIDOffset, volume) || volume.VolumeIDSize <= 0x10 ||
            volume.VolumeIDSize > header.LinkInfoSize - header.VolumeIDOffset)
            return false;
        std::u16string base;
        std::u16string suffix;
        if (unicodeOffsets)
        {
            LINK_INFO_UNICODE_OFFSETS wide{};
            if (!bytes.read(start + sizeof(LINK_INFO_HEADER), wide))
                return false;
            // A zero Unicode offset means absent; a nonzero one must point inside the record and
            // reach a zero before limit.
            if (wide.LocalBasePathOffsetUnicode != 0 &&
                (!inside(wide.LocalBasePathOffsetUnicode) ||
                 !unicodeString(bytes, start + wide.LocalBasePathOffsetUnicode, limit, base)))
                return false;
            if (wide.CommonPathSuffixOffsetUnicode != 0 &&
                (!inside(wide.CommonPathSuffixOffsetUnicode) ||
                 !unicodeString(bytes, start + wide.CommonPathSuffixOffsetUnicode, limit, suffix)))
                return false;
        }
        std::u16string ansiBase;
        // The ANSI base is always required, even when a Unicode base was found.
        if (!ansiString(bytes, start + header.LocalBasePathOffset, limit, ansiBase))
            return false;
        // The Unicode strings take precedence; an ANSI one fills whichever is empty.
        if (base.empty())
            base = ansiBase;
        if (suffix.empty() && header.CommonPathSuffixOffset != 0 &&
            (!inside(header.CommonPathSuffixOffset) ||
             !ansiString(bytes, start + header.CommonPathSuffixOffset, limit, suffix)))
            return false;
        // The local path is the base directly followed by the suffix, with no separator added.
        localPath = base + suffix;
    }
    // The offset moves to the end of the record as LinkInfoSize gives it, whatever the flags.
    offset = limit;
    return true;
}

bool readCountedString(const Bytes& bytes, std::size_t& offset, bool unicode, std::u16string& out)
{
    WORD count = 0;
    if (!bytes.read(offset, count))
        return false;
    // The count is in characters: 5 characters take 10 bytes when Unicode and 5 otherwise.
    const std::size_t size = static_cast<std::size_t>(count) * (unicode ? 2 : 1);
    if (!bytes.fits(offset + 2, size))
        return false;
    if (unicode)
    {
        // Copies raw UTF-16 units; a counted string has no terminator in the file.
        out.resize(count);
        std::memcpy(out.data(), bytes.at(offset + 2), size);
    }
    else
    {
        out = fromAnsi(bytes.at(offset + 2), size);
    }
    // For example, offset 100 with 5 Unicode characters moves to 112.
    offset += 2 + size;
    return true;
}

// Extra-data blocks: each must fit; the file may end before the terminal block.
bool skipExtraData(const Bytes& bytes, std::size_t offset)
{
    while (offset < bytes.size())
    {
        DWORD blockSize = 0;
        if (!bytes.read(offset, blockSize))
            return false;
        // A size under 4 is taken as the terminal block and ends the walk successfully, leaving
        // any later bytes unexamined.
        if (blockSize < 4)
            return true;
        // Sizes 4 to 7 are too small for a size and a signature, and they fail.
        if (blockSize < 8 || !bytes.fits(offset, blockSize))
            return false;
        offset += blockSize;
    }
    return true;
}
} // namespace

bool parseShellLink(const std::vector<unsigned char>& file, tShellLink& out)
{
    const Bytes bytes(file);
    SHELL_LINK_HEADER header{};
    // The header must state its exact size and the shell-link class ID.
    if (!bytes.read(0, header) || header.HeaderSize != SHELL_LINK_HEADER_SIZE ||
        !(header.LinkCLSID == CLSID_ShellLink))
        return false;
    tShellLink link;
    link.flags = header.LinkFlags;
    link.fileAttributes = header.FileAttributes;
    link.iconIndex = header.IconIndex;
    link.showCommand = static_cast<int>(header.ShowCommand);
    link.hotKey = header.HotKey;

    std::size_t offset = SHELL_LINK_HEADER_SIZE;
    // Sections come in a fixed order, each starting where the previous one ended; the id-list
    // contents are not kept.
    if ((header.LinkFlags & SLDF_HAS_ID_LIST) && !skipIdList(bytes, offset))
        return false;
    if (header.LinkFlags & SLDF_HAS_LINK_INFO)
    {
        std::u16string localPath;
        if (!readLinkInfo(bytes, offset, localPath))
            return false;
        // With SLDF_FORCE_NO_LINKINFO the record is still validated, but its path is dropped.
        if (!(header.LinkFlags & SLDF_FORCE_NO_LINKINFO))
            link.localPath = localPath;
    }
    // One flag sets the width of every counted string.
    const bool unicode = (header.LinkFlags & SLDF_UNICODE) != 0;
    // Listed in file order, so each string present is read where the previous one ended.
    const struct
    {
        DWORD flag;
        std::u16string* text;
    } strings[] = {{SLDF_HAS_NAME, &link.name},
                   {SLDF_HAS_RELPATH, &link.relativePath},
                   {SLDF_HAS_WORKINGDIR, &link.workingDirectory},
                   {SLDF_HAS_ARGS, &link.arguments},
                   {SLDF_HAS_ICONLOCATION, &link.iconLocation}};
    for (const auto& string : strings)
    {
        if ((header.LinkFlags & string.flag) &&
            !readCountedString(bytes, offset, unicode, *string.text))
            return false;
    }
    // Extra data is validated but not parsed, and a malformed block fails the whole link.
    if (!skipExtraData(bytes, offset))
        return false;
    // out is assigned only on success, so a failed parse leaves it unchanged.
    out = std::move(link);
    return true;
}
} // namespace qxwin::detail
