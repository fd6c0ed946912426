// A test signal whose every sample differs from its neighbours and from the other channels'
// samples at the same frame, and is never zero: where it starts in a capture is found at once,
// and any sample lost, repeated, moved or swapped between outputs shows.
#pragma once

#include <cstdint>

namespace capturecheck
{
// The sample of channel at frame in a file of bits (16, 24 or 32) per sample, as an integer of
// that width (not left-aligned); half of full scale at most.
std::int32_t testSample(unsigned channel, std::uint64_t frame, unsigned bits);
} // namespace capturecheck
