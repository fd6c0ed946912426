#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 <-> UTF-16 helpers for the hive files (which are UTF-8) and for messages.
namespace QX::Registry::Detail
{

inline bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void appendCodePoint(std::string& out, char32_t codePoint);
void appendCodePoint(std::u16string& out, char32_t codePoint);

// Reads one well-formed UTF-8 sequence at pos and moves pos past it. False for a truncated,
// overlong or otherwise malformed sequence, an encoded surrogate or a value above U+10FFFF.
bool decodeCodePoint(std::string_view text, std::size_t& pos, char32_t& codePoint);

// For messages only: an unpaired surrogate becomes U+FFFD.
std::string toUtf8Lossy(std::u16string_view text);

std::u16string widenAscii(std::string_view text);

} // namespace QX::Registry::Detail
