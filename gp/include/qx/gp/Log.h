// Logging to named channels. A line is "<channel>: <text>\n" (the channel without its leading
// '+' or '-'; the text alone for an unnamed channel), written to the debugger output, or to a
// console when a console output handle is set. Unnamed
// channels and those beginning with '+' always print; others only when the filter enables them.
#pragma once

#include "qx/gp/TextRef.h"

#include "win/Types.h"

namespace QX::GP
{
// Writes one line when the channel is enabled. channel may be null.
void log(const char* channel, WideTextRef text);

bool isLogChannelEnabled(const char* channel);

// Channel filter. Mode 0 (the start value): named channels are off. Mode 1: a leading '-' is
// skipped and the rest is looked up among the enabled prefixes. Mode 2: names without a leading
// '-' are on; the others are looked up as in mode 1. A prefix matches a name that it begins and
// that ends there or continues with '.'.
enum eLogFilterMode : int
{
    eLogFilterMode_None = 0,
    eLogFilterMode_Prefixes = 1,
    eLogFilterMode_PlainAndPrefixes = 2,
};
void setLogFilterMode(eLogFilterMode mode);
void enableLogChannelPrefix(const char* prefix);
// Sends the lines to a console output handle instead of the debugger (null: back to the
// debugger). Nothing in the system sets one.
void setLogConsoleOutput(HANDLE console);

// Forgets every enabled prefix and returns to mode 0 (the library's exit).
void resetLogChannels();
} // namespace QX::GP
