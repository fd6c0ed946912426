#include "SwitchTiming.h"

#include <algorithm>
#include <cmath>

namespace asiohost
{
void SwitchTiming::begin(double periodSeconds)
{
    m_earlierLate = latePeriods();
    m_period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(periodSeconds, 0.0)));
    m_last = Clock::time_point{};
    m_switches = 0;
    m_intervals.fill(0);
    m_longIntervals = 0;
    m_longTotal = Clock::duration{};
}

void SwitchTiming::reset()
{
    begin(0);
    m_earlierLate = 0;
}

void SwitchTiming::onSwitch(Clock::time_point now)
{
    if (++m_switches > 1)
        record(now - m_last);
    m_last = now;
}

void SwitchTiming::end(Clock::time_point now)
{
    if (m_switches > 1 && now > m_last)
        record(now - m_last);
    m_switches = 0;
}

void SwitchTiming::record(Clock::duration interval)
{
    if (m_period.count() <= 0)
        return;
    const auto step = static_cast<std::size_t>(interval * kSteps / m_period);
    if (step < kLengths)
        ++m_intervals[step];
    else
    {
        ++m_longIntervals;
        m_longTotal += interval;
    }
}

std::uint64_t SwitchTiming::streamLatePeriods() const
{
    // The usual interval: the middle one of those a quarter of a period or longer.
    std::uint64_t apart = m_longIntervals;
    for (std::size_t step = kSteps / 4; step < kLengths; ++step)
        apart += m_intervals[step];
    if (apart == 0)
        return 0;
    double usual = kLengths / double(kSteps);
    std::uint64_t seen = 0;
    for (std::size_t step = kSteps / 4; step < kLengths; ++step)
    {
        seen += m_intervals[step];
        if (2 * seen >= apart)
        {
            usual = (step + 0.5) / kSteps;
            break;
        }
    }
    // In periods: what an interval may last before a period in it is late.
    const double allowed = 1 + std::max(1.0, usual);
    std::uint64_t late = 0;
    for (std::size_t step = 0; step < kLengths; ++step)
    {
        const double periods = (step + 0.5) / kSteps;
        if (m_intervals[step] != 0 && periods > allowed)
            late += m_intervals[step] * static_cast<std::uint64_t>(std::ceil(periods - allowed));
    }
    if (m_longIntervals != 0)
    {
        const double periods =
            std::chrono::duration<double>(m_longTotal) / std::chrono::duration<double>(m_period);
        late += static_cast<std::uint64_t>(
            std::ceil(std::max(0.0, periods - allowed * static_cast<double>(m_longIntervals))));
    }
    return late;
}

std::uint64_t SwitchTiming::latePeriods() const
{
    return m_earlierLate + streamLatePeriods();
}
} // namespace asiohost
