/*
 * Converts between UTF-8 bytes, UTF-16 code units and code points for the hive text and for
 * messages. decodeCodePoint is the strict reader used on file text, and the two appendCodePoint
 * overloads are the writers. toUtf8Lossy pairs surrogates the same way appendQuoted does but
 * replaces unpaired ones.
 */
#include "Utf8.h"

namespace QX::Registry::Detail
{

void appendCodePoint(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80)
    {
        out.push_back(static_cast<char>(codePoint));
    }
    else if (codePoint < 0x800)
    {
        // Two bytes hold 11 bits: U+00E9 gives 0xC0 | 0x03 = C3 and 0x80 | 0x29 = A9.
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    else if (codePoint < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

void appendCodePoint(std::u16string& out, char32_t codePoint)
{
    if (codePoint < 0x10000)
    {
        out.push_back(static_cast<char16_t>(codePoint));
        return;
    }
    const char32_t offset = codePoint - 0x10000;
    // U+1F600 leaves the offset 0xF600. Its top ten bits, 0x3D, give D83D, and its low ten bits,
    // 0x200, give DE00.
    out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

bool decodeCodePoint(std::string_view text, std::size_t& pos, char32_t& codePoint)
{
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // pos must lie inside text because the lead byte is read without a check. On any failure pos
    // is left where it was.
    const unsigned char lead = byteAt(pos);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80)
    {
        codePoint = lead;
        ++pos;
        return true;
    }
    if ((lead & 0xE0) == 0xC0)
    {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    }
    else
    {
        // Continuation bytes 0x80 to 0xBF and bytes from 0xF8 up are no valid lead and fail here.
        return false;
    }
    if (pos + length > text.size())
    {
        return false;
    }
    for (std::size_t i = 1; i < length; ++i)
    {
        const unsigned char next = byteAt(pos + i);
        if ((next & 0xC0) != 0x80)
        {
            return false;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // smallest rejects overlong forms such as C0 80, which decodes to 0 though a two-byte form
    // needs at least 0x80. The upper bound catches leads F5 to F7.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    {
        return false;
    }
    codePoint = value;
    pos += length;
    return true;
}

std::string toUtf8Lossy(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
        {
            appendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        }
        else if (isHighSurrogate(unit) || isLowSurrogate(unit))
        {
            appendCodePoint(out, 0xFFFD);
        }
        else
        {
            appendCodePoint(out, unit);
        }
    }
    return out;
}

std::u16string widenAscii(std::string_view text)
{
    // Each char becomes one code unit with no decoding, so this suits ASCII text only.
    return std::u16string(text.begin(), text.end());
}

} // namespace QX::Registry::Detail
