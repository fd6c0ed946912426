// Diagnostic points: every failure or anomaly of the driver reports a message that starts
// with the class and method name. Two module-wide switches govern them; both are 0 at load and
// nothing in the driver changes them.
#pragma once

#include <km/Nt.h>

// While 1 or more, each message is printed with DbgPrintEx (component 79, level 0).
extern ULONG g_nDebugLevel;
// While non-zero, every diagnostic point breaks into the debugger, printed or not.
extern UCHAR g_bDebugBreak;

inline constexpr ULONG DIAGNOSTIC_COMPONENT_ID = 79;

void reportDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));
