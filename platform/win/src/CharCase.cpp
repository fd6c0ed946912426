/*
 * Maps UTF-16 text to upper or lower case one code unit at a time, through towupper_l and
 * towlower_l in a C.UTF-8 locale made on first use. When that locale cannot be made, it falls back
 * to the process's towupper and towlower. The buffer functions map a counted run in place. The
 * text-or-char functions either map a terminated text in place or, when the pointer's value fits
 * in 16 bits, treat it as one character and return the mapped character in the pointer.
 */
#include "win/CharCase.h"

#include <clocale>
#include <cstdint>
#include <cwctype>
#include <locale.h>

namespace
{
// Unicode case mapping through the C library's UTF-8 locale, independent of the process's
// own locale setting.
locale_t unicodeLocale()
{
    // Made once on first use and never freed; null when the system has no C.UTF-8 locale, which
    // both mapping functions check.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

bool isSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// A mapping that would leave the Basic Multilingual Plane is not made: one UTF-16 unit always
// stays one unit.
char16_t mapUpper(char16_t c)
{
    if (isSurrogate(c))
        return c;
    const locale_t locale = unicodeLocale();
    const wint_t mapped = locale ? towupper_l(c, locale) : std::towupper(c);
    return mapped <= 0xFFFF && !isSurrogate(static_cast<char16_t>(mapped))
               ? static_cast<char16_t>(mapped)
               : c;
}

char16_t mapLower(char16_t c)
{
    if (isSurrogate(c))
        return c;
    const locale_t locale = unicodeLocale();
    const wint_t mapped = locale ? towlower_l(c, locale) : std::towlower(c);
    return mapped <= 0xFFFF && !isSurrogate(static_cast<char16_t>(mapped))
               ? static_cast<char16_t>(mapped)
               : c;
}

template <char16_t (*Map)(char16_t)> DWORD mapBuffer(LPWSTR text, DWORD length)
{
    // A null buffer maps nothing and reports 0 characters.
    if (!text)
        return 0;
    for (DWORD i = 0; i < length; ++i)
        text[i] = Map(text[i]);
    return length;
}

template <char16_t (*Map)(char16_t)> LPWSTR mapTextOrChar(LPWSTR textOrChar)
{
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(textOrChar);
    // A value with nothing above bit 15 is a character, not an address: CharUpperW((LPWSTR)u'a')
    // returns (LPWSTR)u'A'.
    if ((value >> 16) == 0)
        return reinterpret_cast<LPWSTR>(
            static_cast<std::uintptr_t>(Map(static_cast<char16_t>(value))));
    for (LPWSTR p = textOrChar; *p; ++p)
        *p = Map(*p);
    return textOrChar;
}
} // namespace

DWORD CharUpperBuffW(LPWSTR text, DWORD length)
{
    return mapBuffer<mapUpper>(text, length);
}

DWORD CharLowerBuffW(LPWSTR text, DWORD length)
{
    return mapBuffer<mapLower>(text, length);
}

LPWSTR CharUpperW(LPWSTR textOrChar)
{
    return mapTextOrChar<mapUpper>(textOrChar);
}

LPWSTR CharLowerW(LPWSTR textOrChar)
{
    return mapTextOrChar<mapLower>(textOrChar);
}
