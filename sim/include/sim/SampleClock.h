#pragma once
// The device's sample clock seen from the bus: how many sample frames fall into each 125 us
// microframe at a rate, optionally off by a drift in parts per million. Frames are counted exactly
// (no rounding error builds up): after m microframes, floor(m x rate x (1 + drift) / 8000) frames.

#include <cstdint>

namespace QX::SIM
{

class SampleClock
{
public:
    SampleClock() = default;
    SampleClock(uint32_t rate, double driftPpm);

    uint32_t rate() const { return m_rate; }
    double driftPpm() const { return static_cast<double>(m_driftPpb) / 1000.0; }

    // Frames of the next microframe.
    uint32_t nextMicroframe();
    uint64_t microframes() const { return m_microframes; }
    uint64_t frames() const { return m_frames; }

private:
    uint32_t m_rate = 0;
    int64_t m_driftPpb = 0;
    uint64_t m_microframes = 0;
    uint64_t m_frames = 0;
    // Fraction of a frame carried over, in units of 1 / (8000 x 10^9) frame.
    uint64_t m_remainder = 0;
};

} // namespace QX::SIM
