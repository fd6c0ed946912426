/*
 * Adds up late periods across streams: begin sets the period and slack and starts the stream's
 * time at the previous stop, onSwitch starts it at the first switch when there was none and counts
 * switches, and end charges periods beyond switches plus slack.
 */
#include "SwitchTiming.h"

#include <algorithm>

namespace asiohost
{
void SwitchTiming::begin(double periodSeconds, std::uint64_t slackPeriods)
{
    m_period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(periodSeconds, 0.0)));
    m_slack = slackPeriods;
    m_from = m_lastStop;
    m_switches = 0;
}

void SwitchTiming::onSwitch(Clock::time_point now)
{
    if (!m_from)
        m_from = now;
    ++m_switches;
}

void SwitchTiming::end(Clock::time_point now)
{
    // Before the first buffer switch nothing was heard yet, so nothing was missed either.
    if (!m_from)
        return;
    if (m_period.count() > 0 && now > *m_from)
    {
        // Division truncates to whole periods: 10.7 periods elapsed counts as 10, and with 7
        // switches and a slack of 2, 1 period is late.
        const auto elapsed = static_cast<std::uint64_t>((now - *m_from) / m_period);
        if (elapsed > m_switches + m_slack)
            m_late += elapsed - m_switches - m_slack;
    }
    m_lastStop = now;
    m_from.reset();
    m_switches = 0;
}

void SwitchTiming::reset()
{
    *this = SwitchTiming{};
}
} // namespace asiohost
