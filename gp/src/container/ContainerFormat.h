// The on-disk words of the file container: markers, header fields and little-endian access.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/Types.h"

#include <cstring>
#include <initializer_list>
#include <string>

namespace QX::GP::DETAIL
{
// The bytes of the texts "/\ QX FC MTD  /\" and "/\ QX FC TOC  /\".
inline constexpr u8 kMtdMarker[16] = {'/', '\\', ' ', 'Q', 'X', ' ', 'F', 'C',
                                      ' ', 'M',  'T', 'D', ' ', ' ', '/', '\\'};
inline constexpr u8 kTocMarker[16] = {'/', '\\', ' ', 'Q', 'X', ' ', 'F', 'C',
                                      ' ', 'T',  'O', 'C', ' ', ' ', '/', '\\'};

// MTD block fields.
inline constexpr int kMtdNameOffset = 66;
inline constexpr int kMtdNameBytes = 66;
inline constexpr int kMtdTypeOffset = 132;
inline constexpr int kMtdIdOffset = 136;
inline constexpr int kMtdZeroOffset = 140;
inline constexpr int kMtdPartCountOffset = 144;
inline constexpr int kMtdSkipOffset = 148;
inline constexpr u32 kMtdTypeNamed = 1;
inline constexpr u32 kMtdTypePart = 2;

// TOC header fields.
inline constexpr int kTocFormatOffset = 0;
inline constexpr int kTocZeroOffset = 4;
inline constexpr int kTocFillOffset1 = 8;
inline constexpr int kTocFillOffset2 = 12;
inline constexpr int kTocCountOffset = 16;
inline constexpr int kTocFlagsOffset = 20;
inline constexpr int kTocDataSizeOffset = 24;
inline constexpr int kTocMarkerOffset = 32;
inline constexpr u32 kTocFill = 0xF0F0F0F0u;
inline constexpr u32 kTocFlagMapping = 1;
inline constexpr u32 kLargeEntryFormat = 1;
inline constexpr int kMappingRecordSize = 8;

// TOC entry fields.
inline constexpr int kEntryOffsetOffset = 0;
inline constexpr int kEntryWordsOffset = 8;
inline constexpr int kEntryNameOffset = 32;

inline u32 le32(const u8* p)
{
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}

inline u64 le64(const u8* p)
{
    return static_cast<u64>(le32(p)) | (static_cast<u64>(le32(p + 4)) << 32);
}

inline void putLe32(u8* p, u32 value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(value >> (8 * i));
}

inline bool hasMarker(const u8* bytes, const u8 (&marker)[16])
{
    return std::memcmp(bytes, marker, 16) == 0;
}

// The entry size of a TOC of this format word.
inline int entrySizeOf(u32 format)
{
    return format == kLargeEntryFormat ? 640 : 160;
}

// A TOC header whose first 160 bytes are present.
inline bool isTocHeader(const u8* header)
{
    return le32(header + kTocZeroOffset) == 0 && le32(header + kTocFillOffset1) == kTocFill &&
           le32(header + kTocFillOffset2) == kTocFill &&
           hasMarker(header + kTocMarkerOffset, kTocMarker);
}

// UTF-16LE text of at most byteCount bytes, up to its first zero character.
inline String utf16Field(const u8* bytes, int byteCount)
{
    String text;
    for (int i = 0; i + 1 < byteCount; i += 2)
    {
        const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0)
            break;
        text += c;
    }
    return text;
}

// A message with "%1%", "%2%", ... filled in.
inline String formatMessage(const char* pattern, std::initializer_list<String> arguments)
{
    String text = String::fromAscii(pattern);
    int number = 1;
    for (const String& argument : arguments)
    {
        const String placeholder = String::fromAscii(("%" + std::to_string(number) + "%").c_str());
        const std::size_t at = text.find(placeholder);
        if (at != String::npos)
            text = text.substr(0, at) + argument + text.substr(at + placeholder.size());
        ++number;
    }
    return text;
}

inline String numberText(s64 value)
{
    return String::fromAscii(std::to_string(value).c_str());
}
} // namespace QX::GP::DETAIL
