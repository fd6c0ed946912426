// The multimedia timer calls of winmm: the system timer period and the millisecond clock.
//
// The stand-in's waits and sleeps already run at the finest resolution the host gives, so a
// period request changes no timing; it is counted per period, as the platform keeps it, so that
// every timeBeginPeriod can be matched by its timeEndPeriod.
#pragma once

#include "win/BaseTypes.h"

using MMRESULT = UINT;

#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u

// Periods of 1 to 1000 ms; anything else answers TIMERR_NOCANDO and changes nothing.
MMRESULT timeBeginPeriod(UINT period);
// TIMERR_NOCANDO when no request of that period is outstanding.
MMRESULT timeEndPeriod(UINT period);
// Milliseconds since the system started, wrapping at 2^32, on the window system's clock
// (win/TickCount.h).
DWORD timeGetTime();

namespace qxwin
{
// Requests of the period made by timeBeginPeriod and not yet ended, over the whole process.
unsigned outstandingTimerPeriods(UINT period);
} // namespace qxwin
