/*
 * Derives millisecond tick counts from the 100 ns window clock; the 32-bit forms truncate, so they
 * wrap after about 49.7 days.
 */
#include "WindowClock.h"

#include "win/Multimedia.h"
#include "win/TickCount.h"

namespace
{
constexpr std::int64_t kTicksPerMillisecond = 10000;
} // namespace

ULONGLONG GetTickCount64()
{
    return static_cast<ULONGLONG>(qxwin::detail::windowClockNow() / kTicksPerMillisecond);
}

DWORD GetTickCount()
{
    return static_cast<DWORD>(GetTickCount64());
}

DWORD timeGetTime()
{
    return static_cast<DWORD>(GetTickCount64());
}
