/*
 * Formats the caller's printf-style arguments through vDbgPrintEx at error level under the
 * driver's component, then breaks into the debugger if the break switch is set.
 */
#include "Diagnostics.h"

#include <cstdarg>

ULONG g_nDebugLevel = 0;
UCHAR g_bDebugBreak = 0;

void reportDiagnostic(const char* format, ...)
{
    if (g_nDebugLevel >= 1)
    {
        va_list arguments;
        va_start(arguments, format);
        vDbgPrintEx(DIAGNOSTIC_COMPONENT_ID, DPFLTR_ERROR_LEVEL, format, arguments);
        va_end(arguments);
    }
    if (g_bDebugBreak != 0)
    {
        DbgBreakPoint();
    }
}
