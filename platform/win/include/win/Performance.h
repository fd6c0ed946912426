// The performance counter: a monotonic clock in ticks of a fixed frequency.
#pragma once

#include "win/BaseTypes.h"

// Ticks since an arbitrary start; never goes backwards.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
// Ticks per second; the same for the life of the system.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
