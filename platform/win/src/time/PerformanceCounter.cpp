#include "win/Performance.h"

#include <time.h>

namespace
{
// 100-nanosecond ticks, the platform's usual frequency.
constexpr LONGLONG kTicksPerSecond = 10000000;
constexpr LONGLONG kNanosecondsPerTick = 1000000000 / kTicksPerSecond;
} // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!count)
        return FALSE;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * kTicksPerSecond +
                      static_cast<LONGLONG>(now.tv_nsec) / kNanosecondsPerTick;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency)
        return FALSE;
    frequency->QuadPart = kTicksPerSecond;
    return TRUE;
}
