#include "QuotedText.h"

#include "Utf8.h"

namespace QX::Registry::Detail
{
namespace
{

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendUnitEscape(std::string& out, char16_t unit)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
    {
        out.push_back(kHexDigits[(unit >> shift) & 0xF]);
    }
}

bool needsUnitEscape(char16_t unit)
{
    // Covers C0 controls, DEL and the C1 range 0x80 to 0x9F.
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

} // namespace

int hexValue(char digit)
{
    if (digit >= '0' && digit <= '9')
    {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f')
    {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F')
    {
        return digit - 'A' + 10;
    }
    return -1;
}

void appendQuoted(std::string& out, std::u16string_view text)
{
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char16_t unit = text[i];
        switch (unit)
        {
        case u'\\':
            out += "\\\\";
            continue;
        case u'"':
            out += "\\\"";
            continue;
        case u'\n':
            out += "\\n";
            continue;
        case u'\r':
            out += "\\r";
            continue;
        case u'\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        // A high surrogate followed by a low one is joined into one code point. For D83D DE00 that
        // is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four UTF-8 bytes.
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
        {
            appendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        }
        else if (isHighSurrogate(unit) || isLowSurrogate(unit) || needsUnitEscape(unit))
        {
            // A lone surrogate cannot be written as UTF-8, so it goes out as its unit escape,
            // which parseQuoted reads back as that same unit.
            appendUnitEscape(out, unit);
        }
        else
        {
            appendCodePoint(out, unit);
        }
    }
    out.push_back('"');
}

bool parseQuoted(std::string_view line, std::size_t& pos, std::u16string& text, std::string& error)
{
    text.clear();
    ++pos; // the opening quote
    while (pos < line.size())
    {
        const char c = line[pos];
        if (c == '"')
        {
            ++pos;
            return true;
        }
        if (c == '\\')
        {
            // A backslash as the last character breaks out of the loop and is reported as a
            // missing closing quote.
            if (pos + 1 >= line.size())
            {
                break;
            }
            const char escaped = line[pos + 1];
            pos += 2;
            switch (escaped)
            {
            case '\\':
                text.push_back(u'\\');
                break;
            case '"':
                text.push_back(u'"');
                break;
            case 'n':
                text.push_back(u'\n');
                break;
            case 'r':
                text.push_back(u'\r');
                break;
            case 't':
                text.push_back(u'\t');
                break;
            case 'u':
            {
                char16_t unit = 0;
                for (int i = 0; i < 4; ++i)
                {
                    const int digit = pos < line.size() ? hexValue(line[pos]) : -1;
                    if (digit < 0)
                    {
                        error = "\\u needs four hex digits";
                        return false;
                    }
                    unit = static_cast<char16_t>((unit << 4) | digit);
                    ++pos;
                }
                text.push_back(unit);
                break;
            }
            default:
                error = std::string("unknown escape \\") + escaped;
                return false;
            }
            continue;
        }
        // Raw, only C0 controls other than tab are refused here. Every other byte goes to the
        // UTF-8 decoder, which refuses encoded surrogates.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
        {
            error = "control character in quoted text (it must be written as an escape)";
            return false;
        }
        char32_t codePoint = 0;
        if (!decodeCodePoint(line, pos, codePoint))
        {
            error = "invalid UTF-8 in quoted text";
            return false;
        }
        appendCodePoint(text, codePoint);
    }
    error = "quoted text has no closing quote";
    return false;
}

} // namespace QX::Registry::Detail
