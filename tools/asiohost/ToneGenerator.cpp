/*
 * Renders a sine tone per channel into 32-bit buffers: each channel keeps a phase in cycles and a
 * per-frame increment of frequency over rate, so setSampleRate changes only the increments and
 * each render carries every phase on from where the last call stopped.
 */
#include "ToneGenerator.h"

#include <cmath>
#include <numbers>

namespace asiohost
{
namespace
{
constexpr double kAmplitude = 0.25 * 2147483647.0;
} // namespace

ToneGenerator::ToneGenerator(unsigned channels, double sampleRate)
    : m_phase(channels, 0.0), m_increment(channels, 0.0)
{
    setSampleRate(sampleRate);
}

double ToneGenerator::frequency(unsigned channel)
{
    // A major chord on the first four outputs, further outputs an octave up each time.
    static constexpr double kRatios[4] = {1.0, 1.25, 1.5, 2.0};
    // Channel 5 takes ratio 1.25 and 5 / 4 = 1 octave up: 440 * 1.25 * 2 = 1100 Hz.
    return 440.0 * kRatios[channel % 4] * static_cast<double>(1u << (channel / 4));
}

void ToneGenerator::setSampleRate(double rate)
{
    for (unsigned c = 0; c < m_increment.size(); ++c)
        m_increment[c] = rate > 0 ? frequency(c) / rate : 0.0;
}

void ToneGenerator::render(std::int32_t* const* targets, std::uint32_t frames)
{
    for (unsigned c = 0; c < m_phase.size(); ++c)
    {
        double phase = m_phase[c];
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            targets[c][i] = static_cast<std::int32_t>(
                std::lround(kAmplitude * std::sin(2 * std::numbers::pi * phase)));
            phase += m_increment[c];
            // Wrapping to [0, 1) keeps the phase bounded, so a long run does not lose precision.
            phase -= std::floor(phase);
        }
        m_phase[c] = phase;
    }
}
} // namespace asiohost
