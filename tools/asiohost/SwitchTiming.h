// Late periods as a listener hears them: the time playing lasted, in periods, less the periods
// the host was called for. The time runs from the first buffer switch to the end of playing,
// across buffers created anew: the time between one stream's stop and the next one's buffer
// switches is time the device had nothing to play. Each stream is counted in its own period
// length (a reset may change the rate or the buffer size).
//
// A stream is legitimately behind by what one transfer brings: a USB transfer completes several
// periods at once, so at any moment the count may be up to a transfer behind the clock. Only
// periods beyond that slack count as late. The clock is the machine's: a device whose clock runs
// off the machine's shows as a slow gain (or loss) of late periods over a long run.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace asiohost
{
class SwitchTiming
{
public:
    using Clock = std::chrono::steady_clock;

    // A stream of periods of this length is about to start; up to slackPeriods periods behind the
    // clock are on time.
    void begin(double periodSeconds, std::uint64_t slackPeriods);
    // A buffer switch at now, from the driver's thread.
    void onSwitch(Clock::time_point now);
    // The stream stopped at now, after its last buffer switch.
    void end(Clock::time_point now);
    // The late periods of every stream ended so far; only while no buffer switch can come.
    std::uint64_t latePeriods() const { return m_late; }
    // Everything forgotten: the next buffer switch starts the time anew.
    void reset();

private:
    Clock::duration m_period{};
    std::uint64_t m_slack = 0;
    // Where the stream's time starts: the stop of the stream before, else its first switch.
    std::optional<Clock::time_point> m_from;
    std::optional<Clock::time_point> m_lastStop;
    std::uint64_t m_switches = 0; // of the stream
    std::uint64_t m_late = 0;     // of the streams ended
};
} // namespace asiohost
