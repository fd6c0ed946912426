// What a streaming client of the scenarios does with its shared buffer: lays out the header for
// the four outputs, then plays the device model's sequence signal one period at a time, as the
// driver asks for periods.
#pragma once

#include <qorx4/SharedBuffer.h>

#include "win/Types.h"

#include <cstdint>

namespace controlclient
{
inline constexpr std::uint32_t kOutputs = 4;

// The size of a shared buffer for the outputs at frames per period.
std::uint32_t sharedBufferBytes(std::uint32_t frames);
// Fills the header of size bytes at memory for the outputs; the buffer's view of it.
SharedClientBuffer layOutSharedBuffer(void* memory, std::uint32_t size, std::uint32_t frames);

struct tStreamed
{
    std::uint32_t periods = 0;
    std::uint64_t frames = 0;
    std::uint32_t notifications = 0;
};

// Writes the sequence signal into every period the driver hands over until at least
// frameCount frames are written, then silence into every slot of the buffer, so that whatever
// the driver takes before the client leaves (a slot it finds not written in time is played as it
// is) is silence after the signal. Ends early when the driver has stopped asking for ten
// seconds. The counts are of the signal's periods and frames.
tStreamed streamSequence(const SharedClientBuffer& buffer, HANDLE period, HANDLE notification,
                         std::uint64_t frameCount);
} // namespace controlclient
