/*
 * Builds and compares counted strings: the init routines wrap an existing terminated buffer
 * without copying, the conversion writes Windows-1252 bytes into a caller or pool buffer, and the
 * comparisons work on lengths and raw units. Converted strings allocated here come from paged pool
 * under one tag and must be returned with RtlFreeAnsiString.
 */
#include "../Internal.h"

#include <km/PoolAudit.h>

#include <algorithm>

namespace
{

constexpr ULONG RTL_STRING_TAG = km::makePoolTag("Strg");

// Windows-1252 bytes 0x80 to 0x9F and the characters they stand for.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code points below 0x80 and from 0xA0 to 0xFF keep their value; others are looked up in the table
// and become 0x80 plus their index, and anything absent becomes '?'.
char toCodePage(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
    {
        return static_cast<char>(c);
    }
    for (int i = 0; i < 32; ++i)
    {
        if (CP1252_HIGH[i] == c)
        {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

char16_t foldCase(char16_t c)
{
    // Only ASCII letters fold; any other character compares exactly.
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

} // namespace

VOID RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source)
{
    if (source == nullptr)
    {
        *destination = {0, 0, nullptr};
        return;
    }
    size_t characters = 0;
    while (source[characters] != 0)
    {
        ++characters;
    }
    // Capped at 0xFFFC bytes so MaximumLength, which adds the terminator, still fits a USHORT;
    // L"abc" gives Length 6 and MaximumLength 8.
    size_t bytes = std::min<size_t>(characters * sizeof(WCHAR), 0xFFFC);
    destination->Length = static_cast<USHORT>(bytes);
    destination->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
    destination->Buffer = const_cast<PWSTR>(source);
}

VOID RtlInitAnsiString(PANSI_STRING destination, PCSTR source)
{
    if (source == nullptr)
    {
        *destination = {0, 0, nullptr};
        return;
    }
    // Same idea for bytes: at most 0xFFFE so MaximumLength stays within 0xFFFF.
    size_t bytes = std::min<size_t>(std::strlen(source), 0xFFFE);
    destination->Length = static_cast<USHORT>(bytes);
    destination->MaximumLength = static_cast<USHORT>(bytes + 1);
    destination->Buffer = const_cast<PCHAR>(source);
}

ULONG RtlxUnicodeStringToAnsiSize(PCUNICODE_STRING unicodeString)
{
    return unicodeString->Length / sizeof(WCHAR) + 1;
}

NTSTATUS RtlUnicodeStringToAnsiString(PANSI_STRING destination, PCUNICODE_STRING source,
                                      BOOLEAN allocateDestinationString)
{
    size_t characters = source->Length / sizeof(WCHAR);
    size_t needed = characters + 1;
    if (needed > 0xFFFF)
    {
        return STATUS_INVALID_PARAMETER_2;
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (allocateDestinationString)
    {
        // Paged pool, so allocating needs IRQL at or below APC_LEVEL.
        destination->Buffer =
            static_cast<PCHAR>(ExAllocatePoolWithTag(PagedPool, needed, RTL_STRING_TAG));
        if (destination->Buffer == nullptr)
        {
            return STATUS_NO_MEMORY;
        }
        destination->MaximumLength = static_cast<USHORT>(needed);
    }
    else if (destination->MaximumLength < needed)
    {
        // Too small a buffer gets as many characters as fit before the terminator: MaximumLength 4
        // with 10 source characters copies 3, sets Length 3 and returns STATUS_BUFFER_OVERFLOW;
        // MaximumLength 0 writes nothing.
        if (destination->MaximumLength == 0)
        {
            return STATUS_BUFFER_OVERFLOW;
        }
        characters = destination->MaximumLength - 1u;
        status = STATUS_BUFFER_OVERFLOW;
    }
    for (size_t i = 0; i < characters; ++i)
    {
        destination->Buffer[i] = toCodePage(source->Buffer[i]);
    }
    destination->Buffer[characters] = 0;
    destination->Length = static_cast<USHORT>(characters);
    return status;
}

VOID RtlFreeAnsiString(PANSI_STRING ansiString)
{
    if (ansiString->Buffer != nullptr)
    {
        // Frees with the conversion's tag, so it only accepts buffers that
        // RtlUnicodeStringToAnsiString allocated.
        ExFreePoolWithTag(ansiString->Buffer, RTL_STRING_TAG);
    }
    *ansiString = {0, 0, nullptr};
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive)
{
    // Lengths are compared in bytes first, so strings of different lengths never match even
    // case-insensitively.
    if (a->Length != b->Length)
    {
        return FALSE;
    }
    for (size_t i = 0; i < a->Length / sizeof(WCHAR); ++i)
    {
        char16_t x = a->Buffer[i];
        char16_t y = b->Buffer[i];
        if (caseInsensitive)
        {
            x = foldCase(x);
            y = foldCase(y);
        }
        if (x != y)
        {
            return FALSE;
        }
    }
    return TRUE;
}

SIZE_T RtlCompareMemory(const VOID* a, const VOID* b, SIZE_T length)
{
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    SIZE_T same = 0;
    // Returns the count of leading equal bytes, which equals length only when the ranges match
    // entirely.
    while (same < length && x[same] == y[same])
    {
        ++same;
    }
    return same;
}
