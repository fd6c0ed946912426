/*
 * Answers the kernel time queries from the current scheduler's clock; system time adds
 * SYSTEM_TIME_OFFSET, and the time increment is the timer resolution in effect.
 */
#include "../Internal.h"

#include <km/TimerResolution.h>

using namespace km::detail;

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency)
{
    if (performanceFrequency != nullptr)
    {
        // The counter is now() itself, so its frequency is the scheduler clock's ticks per second.
        performanceFrequency->QuadPart = km::SECOND_TIME;
    }
    LARGE_INTEGER counter;
    counter.QuadPart = currentScheduler().now();
    return counter;
}

ULONGLONG KeQueryInterruptTime()
{
    return static_cast<ULONGLONG>(currentScheduler().now());
}

VOID KeQuerySystemTime(PLARGE_INTEGER currentTime)
{
    currentTime->QuadPart = currentScheduler().now() + SYSTEM_TIME_OFFSET;
}

ULONG KeQueryTimeIncrement()
{
    return km::currentTimerResolution();
}
