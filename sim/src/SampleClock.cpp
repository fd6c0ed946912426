#include "sim/SampleClock.h"

#include <cmath>

namespace QX::SIM
{

namespace
{
constexpr uint64_t kPpbScale = 1000000000ull;
constexpr uint64_t kMicroframesPerSecond = 8000;
} // namespace

SampleClock::SampleClock(uint32_t rate, double driftPpm)
    : m_rate(rate), m_driftPpb(static_cast<int64_t>(std::llround(driftPpm * 1000.0)))
{
    // A drift of -100% or less would stop or reverse the clock.
    if (m_driftPpb <= -static_cast<int64_t>(kPpbScale))
        m_driftPpb = -static_cast<int64_t>(kPpbScale) + 1;
}

uint32_t SampleClock::nextMicroframe()
{
    // Frames per microframe = rate x (10^9 + drift) / (8000 x 10^9).
    const uint64_t perMicroframe =
        uint64_t(m_rate) * static_cast<uint64_t>(static_cast<int64_t>(kPpbScale) + m_driftPpb);
    const uint64_t unit = kMicroframesPerSecond * kPpbScale;
    m_remainder += perMicroframe;
    const uint64_t frames = m_remainder / unit;
    m_remainder %= unit;
    ++m_microframes;
    m_frames += frames;
    return static_cast<uint32_t>(frames);
}

} // namespace QX::SIM
