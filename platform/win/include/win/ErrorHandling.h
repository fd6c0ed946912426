// Structured-exception records as an exception filter receives them, and RaiseException.
#pragma once

#include "win/BaseTypes.h"
#include "win/Types.h"

#define EXCEPTION_MAXIMUM_PARAMETERS 15
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_EXECUTION (-1)

#define STATUS_INVALID_HANDLE ((DWORD)0xC0000008u)
#define STATUS_ACCESS_VIOLATION ((DWORD)0xC0000005u)

struct EXCEPTION_RECORD
{
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    void* ExceptionAddress;
    DWORD NumberParameters;
    std::uintptr_t ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

struct CONTEXT;

struct EXCEPTION_POINTERS
{
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};

// The exception code by which a program names a thread for the debugger: the arguments are a
// THREADNAME_INFO record {0x1000, the name, the thread's identifier (-1: the caller), 0} as
// ULONG_PTR words.
#define DEBUGGER_THREAD_NAMING_EXCEPTION 0x406D1388u

// A process of the stand-in runs without a debugger, and its threads have no structured
// exception handlers. The one exception it raises is the thread-naming exception: the stand-in
// plays the debugger that takes it (the thread gets the name, as a debugger would show it) and
// returns to the raiser, as the raiser's own handler would when no debugger is attached. Any
// other code, or a naming record of the wrong size, ends the process as an unhandled exception
// does. At most EXCEPTION_MAXIMUM_PARAMETERS arguments are read.
void RaiseException(DWORD code, DWORD flags, DWORD argumentCount, const ULONG_PTR* arguments);
