// Late and missed periods as the host sees them: the time it went without a buffer switch beyond
// what a period allows. The driver calls the host once a period, but not evenly: a USB transfer
// longer than a period brings several periods at once, and the times of both are rounded to the
// transfer's. So what a period allows is learnt from the stream itself: one period more than the
// usual interval between switches that are not called back to back (the middle one of them, and
// at least a period). Every period beyond that in an interval is one the host was called for
// late, or never (a driver that catches up calls the late ones back to back; one that skipped
// them for the host does not call them at all).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace asiohost
{
class SwitchTiming
{
public:
    using Clock = std::chrono::steady_clock;

    // A new stream of periods of this length begins; the one before is counted.
    void begin(double periodSeconds);
    // A buffer switch at now, from the driver's thread.
    void onSwitch(Clock::time_point now);
    // Playing ended at now: the time since the last switch counts as well.
    void end(Clock::time_point now);
    // The late periods of every stream so far, the one under way included; only while no
    // buffer switch can come.
    std::uint64_t latePeriods() const;
    void reset();

private:
    // Intervals are kept by length in sixteenths of a period up to 16 periods, longer ones
    // together.
    static constexpr std::size_t kSteps = 16;
    static constexpr std::size_t kLengths = kSteps * 16;

    void record(Clock::duration interval);
    std::uint64_t streamLatePeriods() const;

    Clock::duration m_period{};
    Clock::time_point m_last{};
    std::uint64_t m_switches = 0; // of the stream
    std::array<std::uint64_t, kLengths> m_intervals{};
    std::uint64_t m_longIntervals = 0;
    Clock::duration m_longTotal{};
    std::uint64_t m_earlierLate = 0; // of the streams before
};
} // namespace asiohost
