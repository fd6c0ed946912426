// The debugger the stand-in offers: every DbgPrintEx line and every breakpoint is kept for
// tests and hosts to read.
#pragma once

#include <km/nt/Types.h>

#include <string>
#include <vector>

namespace km
{

struct DebugRecord
{
    ULONG componentId;
    ULONG level;
    std::string text; // empty for a breakpoint
    bool breakpoint;
};

std::vector<DebugRecord> debugLog();
// Concatenated text of every printed line.
std::string debugText();
size_t debugBreakCount();
void clearDebugLog();
// Also write each line to standard error (off by default; QX_KM_DEBUG_ECHO=1 turns it on).
void setDebugEcho(bool echo);

} // namespace km
