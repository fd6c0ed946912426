// Debugger output and breakpoints.
#pragma once

#include <km/nt/Status.h>

#include <cstdarg>

// Severity levels passed to DbgPrintEx. Lower numbers are more severe: 0 is for errors and 3 for
// informational output.
inline constexpr ULONG DPFLTR_ERROR_LEVEL = 0;
inline constexpr ULONG DPFLTR_WARNING_LEVEL = 1;
inline constexpr ULONG DPFLTR_TRACE_LEVEL = 2;
inline constexpr ULONG DPFLTR_INFO_LEVEL = 3;

// The format attribute makes the compiler check the variadic arguments, from the fourth on,
// against the printf-style format in the third parameter.
ULONG DbgPrintEx(ULONG componentId, ULONG level, PCSTR format, ...)
    __attribute__((format(printf, 3, 4)));
ULONG vDbgPrintEx(ULONG componentId, ULONG level, PCSTR format, va_list arguments);
ULONG DbgPrint(PCSTR format, ...) __attribute__((format(printf, 1, 2)));
VOID DbgBreakPoint();
