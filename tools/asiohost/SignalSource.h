// What the host plays: a number of channels rendered a period at a time on the driver's
// streaming thread, so rendering allocates nothing and never blocks.
#pragma once

#include <cstdint>

namespace asiohost
{
class SignalSource
{
public:
    virtual ~SignalSource() = default;

    virtual unsigned channels() const = 0;
    // Writes the next frames of every channel: targets[n] receives channel n, left-aligned
    // 32-bit samples.
    virtual void render(std::int32_t* const* targets, std::uint32_t frames) = 0;
    // The device now runs at rate (called while the driver is stopped).
    virtual void setSampleRate(double rate) {}
    // Whether all there is has been rendered; what follows is silence.
    virtual bool finished() const { return false; }
};
} // namespace asiohost
