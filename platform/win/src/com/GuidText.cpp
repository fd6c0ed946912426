/*
 * Converts between GUIDs and their braced text {8-4-4-4-12}. CLSIDFromString checks the length and
 * the places of the braces and hyphens, then reads each field at a fixed offset with readHex.
 * StringFromGUID2 formats into a narrow buffer with snprintf and widens it one character at a
 * time.
 */
#include "win/GuidText.h"

#include <cstdio>

namespace
{
// Accepts either case; any other character gives -1.
int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads count hexadecimal digits at text[position]; false when one is not a digit.
bool readHex(LPCOLESTR text, int position, int count, unsigned long long& value)
{
    value = 0;
    for (int i = 0; i < count; ++i)
    {
        const int digit = hexDigit(text[position + i]);
        if (digit < 0)
            return false;
        // Each digit shifts in four bits, so "1A" gives 0x1A.
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    return true;
}
} // namespace

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid)
{
    if (!clsid)
        return E_INVALIDARG;
    *clsid = GUID{};
    // {8-4-4-4-12}: 38 characters, nothing after them.
    if (!text)
        return CO_E_CLASSSTRING;
    int length = 0;
    // Counting stops at 39, so a longer string is rejected without being scanned to its end.
    while (text[length] && length <= 38)
        ++length;
    if (length != 38 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' ||
        text[14] != u'-' || text[19] != u'-' || text[24] != u'-')
        return CO_E_CLASSSTRING;
    GUID guid{};
    unsigned long long value = 0;
    if (!readHex(text, 1, 8, value))
        return CO_E_CLASSSTRING;
    guid.Data1 = static_cast<DWORD>(value);
    if (!readHex(text, 10, 4, value))
        return CO_E_CLASSSTRING;
    guid.Data2 = static_cast<WORD>(value);
    if (!readHex(text, 15, 4, value))
        return CO_E_CLASSSTRING;
    guid.Data3 = static_cast<WORD>(value);
    // Offsets of the eight two-digit bytes: two after the hyphen at 19, six after the hyphen at
    // 24.
    static constexpr int kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i)
    {
        if (!readHex(text, kBytePositions[i], 2, value))
            return CO_E_CLASSSTRING;
        guid.Data4[i] = static_cast<BYTE>(value);
    }
    *clsid = guid;
    return S_OK;
}

int StringFromGUID2(const GUID& guid, LPOLESTR text, int capacity)
{
    // Needs 38 characters plus the terminator; anything smaller writes nothing and returns 0.
    if (!text || capacity < 39)
        return 0;
    char narrow[40];
    std::snprintf(narrow, sizeof narrow, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    // Copies snprintf's terminator too, and the returned 39 counts it; the hex digits are
    // uppercase.
    for (int i = 0; i < 39; ++i)
        text[i] = static_cast<OLECHAR>(narrow[i]);
    return 39;
}
