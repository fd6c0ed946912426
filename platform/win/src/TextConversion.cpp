/*
 * Converts between 8-bit code pages and UTF-16 for MultiByteToWideChar and WideCharToMultiByte.
 * UTF-8 is decoded and encoded with U+FFFD for bad input, and UTF-7 is only encoded. The ANSI and
 * Mac code pages use ASCII below 0x80 and a 128-entry table for the rest. Both entry points check
 * their arguments and measure a terminated source including its terminator. They then convert the
 * whole source into a string, and deliver copies it out or reports its size.
 */
#include "win/TextConversion.h"

#include "CodePageTables.h"

#include <cstring>
#include <string>
#include <string_view>

namespace
{
constexpr char16_t kReplacement = 0xFFFD;
constexpr UINT kMacRoman = 10000;
constexpr UINT kWindows1252 = 1252;

// CP_ACP is 1252, as GetACP answers, and CP_MACCP is Mac Roman; any other page has no table here
// and yields null.
const char16_t* highHalfOf(UINT codePage)
{
    switch (codePage)
    {
    case CP_ACP:
    case kWindows1252:
        return qxwin::kWindows1252High;
    case CP_MACCP:
    case kMacRoman:
        return qxwin::kMacRomanHigh;
    default:
        return nullptr;
    }
}

bool isHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// ---- decoding -----------------------------------------------------------------------------

bool isContinuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    // The defaults are the full continuation range; decodeUtf8 narrows them only for the first
    // byte after E0, ED, F0 and F4.
    return b >= low && b <= high;
}

// UTF-8 to UTF-16; each maximal invalid subsequence becomes one U+FFFD.
std::u16string decodeUtf8(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n)
    {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80)
        {
            out.push_back(lead);
            ++i;
            continue;
        }
        int trailing = 0;
        char32_t value = 0;
        unsigned char firstLow = 0x80, firstHigh = 0xBF;
        // C2-DF start two-byte forms; C0, C1, the bare continuation bytes 80-BF and F5-FF take the
        // one-byte replacement branch.
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            trailing = 1;
            value = lead & 0x1F;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            trailing = 2;
            value = lead & 0x0F;
            if (lead == 0xE0)
                firstLow = 0xA0; // no overlong forms
            else if (lead == 0xED)
                firstHigh = 0x9F; // no encoded surrogates
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            trailing = 3;
            value = lead & 0x07;
            if (lead == 0xF0)
                firstLow = 0x90; // no overlong forms
            else if (lead == 0xF4)
                firstHigh = 0x8F; // nothing above U+10FFFF
        }
        else
        {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool complete = true;
        for (int k = 0; k < trailing; ++k, ++j)
        {
            // Reading past the end gives 0, which fails the check, so a truncated sequence ends in
            // one U+FFFD.
            const unsigned char b = j < n ? static_cast<unsigned char>(bytes[j]) : 0;
            const bool ok =
                j < n && (k == 0 ? isContinuation(b, firstLow, firstHigh) : isContinuation(b));
            if (!ok)
            {
                complete = false;
                break;
            }
            value = (value << 6) | (b & 0x3F);
        }
        if (!complete)
        {
            out.push_back(kReplacement);
            // Example: E2 82 41 gives U+FFFD for E2 82 and then 'A', since the 41 is decoded again
            // rather than swallowed.
            i = j; // resume at the byte that broke the sequence
            continue;
        }
        // Values above the BMP split into a surrogate pair: U+1F600 becomes 0xF600 after the
        // subtraction, giving D83D and DE00.
        if (value >= 0x10000)
        {
            value -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
        }
        else
        {
            out.push_back(static_cast<char16_t>(value));
        }
        i = j;
    }
    return out;
}

std::u16string decode8Bit(std::string_view bytes, const char16_t* highHalf)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (char c : bytes)
    {
        const unsigned char b = static_cast<unsigned char>(c);
        // The table covers 0x80-0xFF: entry b - 0x80 is the character of byte b.
        out.push_back(b < 0x80 ? b : highHalf[b - 0x80]);
    }
    return out;
}

// ---- encoding -----------------------------------------------------------------------------

void appendUtf8(std::string& out, char32_t c)
{
    // c is at most 0x10FFFF here, either one unit or a joined pair, so four bytes always suffice.
    if (c < 0x80)
    {
        out.push_back(static_cast<char>(c));
    }
    else if (c < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string encodeUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
        {
            // Example: D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        else if (isHighSurrogate(c) || isLowSurrogate(c))
        {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

// Characters written as themselves in UTF-7: the directly encoded set, space, tab, CR and LF.
// Everything else, the optional direct characters included, goes into a base64 run.
bool isUtf7Direct(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c)
    {
    case u'\'':
    case u'(':
    case u')':
    case u',':
    case u'-':
    case u'.':
    case u'/':
    case u':':
    case u'?':
    case u' ':
    case u'\t':
    case u'\r':
    case u'\n':
    case 0: // the terminator of a terminated text
        return true;
    default:
        return false;
    }
}

// UTF-16 to UTF-7. A base64 run is always closed with '-', so the output can be joined with
// any other UTF-7 text.
std::string encodeUtf7(std::u16string_view text)
{
    static const char kBase64[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    while (i < text.size())
    {
        const char16_t c = text[i];
        if (isUtf7Direct(c))
        {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // '+' starts a base64 run in UTF-7, so a literal plus is written as "+-".
        if (c == u'+')
        {
            out += "+-";
            ++i;
            continue;
        }
        out.push_back('+');
        std::uint32_t bits = 0;
        int bitCount = 0;
        while (i < text.size() && !isUtf7Direct(text[i]) && text[i] != u'+')
        {
            // Each unit adds 16 bits, which leave as whole 6-bit digits, and leftover bits carry
            // into the next unit. Example: "é" (0x00E9) gives digits 0 and 14 ('A', 'O') with the
            // 4 bits 1001 left over, which are padded to 100100 ('k'), so the run is "+AOk-".
            bits = (bits << 16) | text[i];
            bitCount += 16;
            while (bitCount >= 6)
            {
                bitCount -= 6;
                out.push_back(kBase64[(bits >> bitCount) & 0x3F]);
            }
            // Only the bits not yet written are kept, so the 32-bit accumulator never holds more
            // than 5 + 16 bits.
            bits &= (1u << bitCount) - 1;
            ++i;
        }
        // The last partial digit is padded with zero bits on the right.
        if (bitCount > 0)
            out.push_back(kBase64[(bits << (6 - bitCount)) & 0x3F]);
        out.push_back('-');
    }
    return out;
}

std::string encode8Bit(std::u16string_view text, const char16_t* highHalf, char defaultChar,
                       bool& usedDefault)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char16_t c = text[i];
        if (c < 0x80)
        {
            out.push_back(static_cast<char>(c));
            continue;
        }
        int found = -1;
        // A linear search of the table, where the first byte that maps to the character wins.
        for (int b = 0; b < 128; ++b)
        {
            if (highHalf[b] == c)
            {
                found = b;
                break;
            }
        }
        if (found >= 0)
        {
            out.push_back(static_cast<char>(0x80 + found));
            continue;
        }
        // One default character per character: a surrogate pair counts once.
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
            ++i;
        out.push_back(defaultChar);
        usedDefault = true;
    }
    return out;
}

template <typename Char> size_t measure(const Char* text, int length)
{
    // -1 covers the terminator too.
    return length < 0 ? std::basic_string_view<Char>(text).size() + 1 : static_cast<size_t>(length);
}

// Copies a result out or reports the size needed; 0 when the destination is too small.
template <typename Out, typename Char>
int deliver(const Out& result, Char* destination, int destinationLength)
{
    // An empty result answers 0, the same as failure.
    if (result.empty())
        return 0;
    // A destination length of 0 asks only for the size: "abc" with source length -1 answers 4,
    // counting the terminator.
    if (destinationLength == 0)
        return static_cast<int>(result.size());
    // A destination that is too small gets nothing written and 0 back, not a truncated copy.
    if (static_cast<size_t>(destinationLength) < result.size())
        return 0;
    std::memcpy(destination, result.data(), result.size() * sizeof(Char));
    return static_cast<int>(result.size());
}
} // namespace

UINT GetACP()
{
    // The ANSI code page is always 1252, matching the table that CP_ACP selects.
    return kWindows1252;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH source, int sourceLength,
                        LPWSTR destination, int destinationLength)
{
    // A source length of 0 or below -1, a negative destination length, or a null destination that
    // should receive text all fail with 0.
    if (!source || sourceLength == 0 || sourceLength < -1 || destinationLength < 0 ||
        (destinationLength > 0 && !destination))
        return 0;
    const std::string_view bytes(source, measure(source, sourceLength));
    std::u16string result;
    if (codePage == CP_UTF8)
    {
        result = decodeUtf8(bytes);
    }
    else if (const char16_t* highHalf = highHalfOf(codePage))
    {
        result = decode8Bit(bytes, highHalf);
    }
    else
    {
        // Any code page without a decoder here fails with 0.
        return 0;
    }
    return deliver(result, destination, destinationLength);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH source, int sourceLength,
                        LPSTR destination, int destinationLength, LPCCH defaultChar,
                        LPBOOL usedDefaultChar)
{
    if (!source || sourceLength == 0 || sourceLength < -1 || destinationLength < 0 ||
        (destinationLength > 0 && !destination))
        return 0;
    const std::u16string_view text(source, measure(source, sourceLength));
    std::string result;
    if (codePage == CP_UTF8 || codePage == CP_UTF7)
    {
        // These code pages have no default character.
        if (defaultChar || usedDefaultChar)
            return 0;
        result = codePage == CP_UTF8 ? encodeUtf8(text) : encodeUtf7(text);
    }
    else if (const char16_t* highHalf = highHalfOf(codePage))
    {
        bool usedDefault = false;
        // Without a default character from the caller, '?' replaces each character the table
        // lacks.
        result = encode8Bit(text, highHalf, defaultChar ? *defaultChar : '?', usedDefault);
        // usedDefaultChar is written on every 8-bit conversion, and is FALSE when every character
        // had a byte.
        if (usedDefaultChar)
            *usedDefaultChar = usedDefault ? TRUE : FALSE;
    }
    else
    {
        return 0;
    }
    return deliver(result, destination, destinationLength);
}
