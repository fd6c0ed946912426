// Basic kernel types with the widths the kernel gives them (LONG is 32 bits here too), the
// counted strings, GUIDs, large integers and list links.
#pragma once

#include <cstddef>
#include <cstdint>

using VOID = void;
using PVOID = void*;
using CHAR = char;
using UCHAR = uint8_t;
using PUCHAR = uint8_t*;
using CCHAR = char;
using CSHORT = int16_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using PUSHORT = uint16_t*;
using LONG = int32_t;
using PLONG = int32_t*;
using ULONG = uint32_t;
using PULONG = uint32_t*;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using LONG64 = int64_t;
using ULONG64 = uint64_t;
using ULONG_PTR = uintptr_t;
using PULONG_PTR = uintptr_t*;
using LONG_PTR = intptr_t;
using SIZE_T = size_t;
using PSIZE_T = size_t*;
using BOOLEAN = uint8_t;
using PBOOLEAN = uint8_t*;
using WCHAR = char16_t; // UTF-16 code unit
using PWCHAR = char16_t*;
using PWSTR = char16_t*;
using PCWSTR = const char16_t*;
using PSTR = char*;
using PCSTR = const char*;
using PCHAR = char*;
using HANDLE = void*;
using PHANDLE = void**;
using ACCESS_MASK = ULONG;
using KPRIORITY = LONG;
using KIRQL = UCHAR;
using PKIRQL = UCHAR*;

#ifndef TRUE
// Defined only when absent, so an earlier definition from another header is kept rather than
// redefined.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NTAPI
#define NTAPI
#endif

// The struct u views the same eight bytes as two 32-bit halves, while QuadPart is the whole signed
// 64-bit value. The assertion keeps the union at exactly eight bytes.
union LARGE_INTEGER
{
    struct
    {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
static_assert(sizeof(LARGE_INTEGER) == 8);

// Counted UTF-16 text: Length and MaximumLength are in bytes, the text need not be terminated.
struct UNICODE_STRING
{
    // Length counts bytes, not characters: five UTF-16 characters give Length 10. MaximumLength is
    // the buffer's capacity in bytes.
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

// Counted 8-bit text in the system's code page; lengths in bytes.
struct ANSI_STRING
{
    USHORT Length;
    USHORT MaximumLength;
    PCHAR Buffer;
};
using PANSI_STRING = ANSI_STRING*;
using PCANSI_STRING = const ANSI_STRING*;

// Fields of 4, 2 and 2 bytes plus eight bytes add up to 16 with no padding, which the assertion
// below checks. The defaulted operator== compares every member, including all eight Data4 bytes.
struct GUID
{
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
using LPGUID = GUID*;
using LPCGUID = const GUID*;
using REFGUID = const GUID&;
static_assert(sizeof(GUID) == 16);

inline bool IsEqualGUID(REFGUID a, REFGUID b)
{
    return a == b;
}

// Links of a doubly linked list embedded inside a larger record. CONTAINING_RECORD recovers the
// record from a link's address.
struct LIST_ENTRY
{
    LIST_ENTRY* Flink;
    LIST_ENTRY* Blink;
};
using PLIST_ENTRY = LIST_ENTRY*;

// Status holds an NTSTATUS as a LONG. Information carries a count, such as bytes transferred.
struct IO_STATUS_BLOCK
{
    LONG Status;
    ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

enum KPROCESSOR_MODE : CCHAR
{
    KernelMode = 0,
    UserMode = 1,
};

enum POOL_TYPE
{
    NonPagedPool = 0,
    PagedPool = 1,
    NonPagedPoolNx = 512,
};

// Interrupt request levels the stand-in distinguishes.
inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL APC_LEVEL = 1;
inline constexpr KIRQL DISPATCH_LEVEL = 2;
inline constexpr KIRQL HIGH_LEVEL = 15;

// Builds a UNICODE_STRING initializer from a literal. For u"abc", sizeof is 8, so Length is 6 (the
// terminator is excluded) and MaximumLength is 8. It needs an array, because sizeof of a pointer
// gives the wrong numbers.
#define RTL_CONSTANT_STRING(s)                                                                     \
    {                                                                                              \
        sizeof(s) - sizeof((s)[0]), sizeof(s), const_cast<PWSTR>(s)                                \
    }
// Subtracts the field's offset from its address. If the field sits 16 bytes into the type, a field
// at address A yields a record starting at A - 16.
#define CONTAINING_RECORD(address, type, field)                                                    \
    (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))
#define UNREFERENCED_PARAMETER(p) ((void)(p))
