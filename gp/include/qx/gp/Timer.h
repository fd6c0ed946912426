// Timing with the performance counter.
#pragma once

#include "qx/gp/Types.h"

namespace QX::GP
{
s64 getPerformanceCounter();

// ticks x 1000 / frequency, rounded toward zero. Computed without overflow for every tick count;
// a result beyond the 64-bit range (possible only with a frequency below 1000) is clamped.
s64 ticksToMilliseconds(s64 ticks);
// (end - start) x 1000 / frequency, with the same care.
s64 elapsedMilliseconds(s64 start, s64 end);

// Two performance-counter stamps; both zero until taken.
class Timer
{
public:
    s64 start();
    s64 stop();
    s64 getStart() const { return m_nStart; }
    s64 getStop() const { return m_nStop; }

private:
    s64 m_nStart = 0;
    s64 m_nStop = 0;
};
} // namespace QX::GP
