/*
 * Exposes the window clock's 100 ns ticks as the performance counter at a fixed ten million per
 * second; a null out-pointer returns FALSE.
 */
#include "WindowClock.h"

#include "win/Performance.h"

namespace
{
// 100-nanosecond ticks, the platform's usual frequency.
constexpr LONGLONG kTicksPerSecond = 10000000;
} // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!count)
        return FALSE;
    count->QuadPart = qxwin::detail::windowClockNow();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency)
        return FALSE;
    frequency->QuadPart = kTicksPerSecond;
    return TRUE;
}
