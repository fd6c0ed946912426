/*
 * Reads the high-resolution performance counter and converts tick counts and tick differences to
 * milliseconds; Timer records the counter at start and at stop.
 */
#include "qx/gp/Timer.h"

#include "win/Performance.h"

#include <limits>

namespace QX::GP
{
namespace
{
s64 frequency()
{
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    // A zero or negative frequency becomes 1, so the division below never divides by zero.
    return f.QuadPart > 0 ? f.QuadPart : 1;
}

// value x 1000 / frequency in 128 bits, so no tick count can overflow on the way.
s64 scaleToMilliseconds(__int128 value)
{
    // The frequency is queried on every call. Example: at 10,000,000 ticks per second, 25,000,000
    // ticks give 25,000,000,000 / 10,000,000 = 2500 ms, with the quotient truncated toward zero.
    const __int128 result = value * 1000 / frequency();
    constexpr s64 lowest = std::numeric_limits<s64>::min();
    constexpr s64 highest = std::numeric_limits<s64>::max();
    // Results outside the s64 range are clamped to its limits rather than wrapped.
    if (result < lowest)
        return lowest;
    if (result > highest)
        return highest;
    return static_cast<s64>(result);
}
} // namespace

s64 getPerformanceCounter()
{
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

s64 ticksToMilliseconds(s64 ticks)
{
    return scaleToMilliseconds(ticks);
}

s64 elapsedMilliseconds(s64 start, s64 end)
{
    // The difference is taken in 128 bits, so start and end at opposite extremes cannot overflow.
    return scaleToMilliseconds(static_cast<__int128>(end) - start);
}

s64 Timer::start()
{
    m_nStart = getPerformanceCounter();
    return m_nStart;
}

s64 Timer::stop()
{
    m_nStop = getPerformanceCounter();
    return m_nStop;
}
} // namespace QX::GP
