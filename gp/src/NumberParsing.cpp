/*
 * Parses an unsigned decimal or hexadecimal number from the ASCII form of a String, starting at
 * index start. parseNumber skips white space, takes an optional "0x" in hexadecimal mode and reads
 * digits up to the first non-digit. It reports the value, whether it succeeded and the index just
 * past the number; on failure these are 0, false and -1. parseUnsigned wraps it for values that
 * must fit in an int.
 */
#include "qx/gp/NumberParsing.h"

#include <climits>
#include <cstdint>

namespace QX::GP
{
namespace
{
bool isStreamSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digitValue(char c, bool hexadecimal)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hexadecimal && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hexadecimal && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

void parseNumber(const String& text, unsigned* out, bool* ok, int* consumed, int start,
                 bool hexadecimal)
{
    unsigned value = 0;
    // An end of -1 marks failure and stays so unless at least one digit is read without overflow.
    int end = -1;

    const std::string ascii = text.toAscii();
    const int length = static_cast<int>(ascii.size());
    // A start that is negative or past the end fails at once.
    if (start >= 0 && start < length)
    {
        int i = start;
        while (i < length && isStreamSpace(ascii[static_cast<size_t>(i)]))
            ++i;
        // "0x" introduces a hexadecimal number only when a digit follows it.
        if (hexadecimal && i + 2 < length && ascii[static_cast<size_t>(i)] == '0' &&
            (ascii[static_cast<size_t>(i) + 1] == 'x' ||
             ascii[static_cast<size_t>(i) + 1] == 'X') &&
            digitValue(ascii[static_cast<size_t>(i) + 2], true) >= 0)
            i += 2;
        // A sign is refused: an unsigned number never has one.
        const int base = hexadecimal ? 16 : 10;
        std::uint64_t accumulated = 0;
        int digits = 0;
        bool overflow = false;
        // For example, "  0x1F," from index 0 skips two spaces and the prefix, reads 1 and F to
        // 31, and ends at index 6, the comma. "0xg" reads only the 0, and hexadecimal digits
        // without a prefix are accepted, so "ff" gives 255.
        for (; i < length; ++i, ++digits)
        {
            const int digit = digitValue(ascii[static_cast<size_t>(i)], hexadecimal);
            if (digit < 0)
                break;
            accumulated = accumulated * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
            if (accumulated > UINT_MAX)
                overflow = true; // keep reading: the whole number is out of range
            // Clamping just above UINT_MAX keeps the next multiply within 64 bits. An overflowing
            // number fails as a whole; for example, decimal "4294967296" gives failure, not a
            // prefix of it.
            if (overflow)
                accumulated = UINT_MAX + std::uint64_t{1};
        }
        if (digits > 0 && !overflow)
        {
            value = static_cast<unsigned>(accumulated);
            end = i;
        }
    }

    if (out)
        *out = value;
    if (ok)
        *ok = end >= 0;
    if (consumed)
        *consumed = end;
}

// Returns the index past the number, or -1. A value above INT_MAX also counts as failure, giving 0
// and -1.
int parseUnsigned(const std::string& text, int* out, int start)
{
    unsigned value = 0;
    int consumed = -1;
    parseNumber(String::fromAscii(text), &value, nullptr, &consumed, start, false);
    if (consumed >= 0 && value > static_cast<unsigned>(INT_MAX))
    {
        value = 0;
        consumed = -1;
    }
    if (out)
        *out = static_cast<int>(value);
    return consumed;
}
} // namespace QX::GP
