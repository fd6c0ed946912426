// A distinct sine tone on each output (440, 550, 660 and 880 Hz, then higher), a quarter of
// full scale, so a listener or a spectrum tells the outputs apart.
#pragma once

#include "SignalSource.h"

#include <vector>

namespace asiohost
{
class ToneGenerator final : public SignalSource
{
public:
    ToneGenerator(unsigned channels, double sampleRate);

    // The tone's frequency on channel.
    static double frequency(unsigned channel);

    unsigned channels() const override { return static_cast<unsigned>(m_phase.size()); }
    void render(std::int32_t* const* targets, std::uint32_t frames) override;
    // Keeps each tone's pitch and phase at the new rate.
    void setSampleRate(double rate) override;

private:
    std::vector<double> m_phase;     // in cycles, [0, 1)
    std::vector<double> m_increment; // cycles per frame
};
} // namespace asiohost
