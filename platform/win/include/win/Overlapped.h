// The record of an asynchronous or positioned I/O request, shared by the file and device calls.
#pragma once

#include "win/BaseTypes.h"

// Offset and OffsetHigh are reached directly, as on the platform (anonymous members).
struct OVERLAPPED
{
    ULONG_PTR Internal;     // the request's status
    ULONG_PTR InternalHigh; // the bytes transferred
    union
    {
        struct
        {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent; // signalled when the request completes (may be null)
};
using LPOVERLAPPED = OVERLAPPED*;

static_assert(sizeof(OVERLAPPED) == 32);
