/*
 * Compares and copies terminated UTF-16 and 8-bit texts, reading a null pointer as an empty text.
 * Comparisons return the difference of the first unequal characters, or 0 at a shared terminator.
 * Copies write at most capacity - 1 characters plus a terminator and return the number of
 * characters written.
 */
#include "qx/gp/CStringFunctions.h"

#include <cctype>

namespace QX::GP
{
namespace
{
// A null text reads as empty.
const char16_t* orEmpty(const char16_t* text)
{
    return text ? text : u"";
}
const char* orEmpty(const char* text)
{
    return text ? text : "";
}
} // namespace

int compareWide(const char16_t* a, const char16_t* b)
{
    a = orEmpty(a);
    b = orEmpty(b);
    for (;; ++a, ++b)
    {
        if (*a != *b)
            return static_cast<int>(*a) - static_cast<int>(*b);
        if (*a == 0)
            return 0;
    }
}

int compareWithAscii(const char16_t* a, const char* b, bool caseSensitive)
{
    a = orEmpty(a);
    b = orEmpty(b);
    for (;; ++a, ++b)
    {
        // Any character of a above 127 gives 1 whatever b holds there, so non-ASCII text always
        // compares greater.
        if (*a > 127)
            return 1;
        int ca = *a;
        int cb = static_cast<unsigned char>(*b);
        if (!caseSensitive)
        {
            ca = std::toupper(ca);
            cb = std::toupper(cb);
        }
        if (ca != cb)
            return ca - cb;
        if (*a == 0)
            return 0;
    }
}

int compareWithAsciiN(const char16_t* a, const char* b, int n)
{
    a = orEmpty(a);
    b = orEmpty(b);
    for (int i = 0; i < n; ++i)
    {
        if (a[i] > 127)
            return 1;
        const int ca = a[i];
        const int cb = static_cast<unsigned char>(b[i]);
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
    return 0;
}

int copyAsciiToWide(char16_t* dst, const char* src, int capacity)
{
    // Nothing is written when there is no destination or no room even for the terminator.
    if (!dst || capacity <= 0)
        return 0;
    src = orEmpty(src);
    int n = 0;
    for (; n < capacity - 1 && src[n] != '\0'; ++n)
        dst[n] = static_cast<unsigned char>(src[n]);
    dst[n] = 0;
    return n;
}

int copyWide(char16_t* dst, const char16_t* src, int capacity)
{
    if (!dst || capacity <= 0)
        return 0;
    src = orEmpty(src);
    int n = 0;
    for (; n < capacity - 1 && src[n] != 0; ++n)
        dst[n] = src[n];
    // When the copy was cut short and ends on a high surrogate, that unit is dropped so no half
    // pair is left. Example: capacity 3 and "a" followed by a surrogate pair copies "a" and the
    // high unit, then drops the high unit and returns 1.
    const bool cut = src[n] != 0;
    if (cut && n > 0 && dst[n - 1] >= 0xD800 && dst[n - 1] <= 0xDBFF)
        --n;
    dst[n] = 0;
    return n;
}
} // namespace QX::GP
