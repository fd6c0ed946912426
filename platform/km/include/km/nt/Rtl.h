// Run-time library: counted strings and memory helpers.
#pragma once

#include <km/nt/Status.h>

#include <cstring>

VOID RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
VOID RtlInitAnsiString(PANSI_STRING destination, PCSTR source);
// Converts to the system's 8-bit code page (Windows-1252 here); characters it cannot hold
// become '?'. With allocation the buffer comes from pool and is returned by RtlFreeAnsiString.
NTSTATUS RtlUnicodeStringToAnsiString(PANSI_STRING destination, PCUNICODE_STRING source,
                                      BOOLEAN allocateDestinationString);
// Bytes the conversion needs, terminating NUL included.
ULONG RtlxUnicodeStringToAnsiSize(PCUNICODE_STRING unicodeString);
VOID RtlFreeAnsiString(PANSI_STRING ansiString);
BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive);

inline VOID RtlCopyMemory(PVOID destination, const VOID* source, SIZE_T length)
{
    std::memcpy(destination, source, length);
}
inline VOID RtlMoveMemory(PVOID destination, const VOID* source, SIZE_T length)
{
    std::memmove(destination, source, length);
}
inline VOID RtlZeroMemory(PVOID destination, SIZE_T length)
{
    std::memset(destination, 0, length);
}
inline VOID RtlFillMemory(PVOID destination, SIZE_T length, UCHAR fill)
{
    std::memset(destination, fill, length);
}
inline BOOLEAN RtlEqualMemory(const VOID* a, const VOID* b, SIZE_T length)
{
    return std::memcmp(a, b, length) == 0;
}
// Number of leading bytes that match.
SIZE_T RtlCompareMemory(const VOID* a, const VOID* b, SIZE_T length);
