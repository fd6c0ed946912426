// The capture the driver host writes, read back, and the sequence signal looked for in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hoste2e
{
struct tCapture
{
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::vector<std::int32_t> samples; // interleaved, sign-extended
};

// A PCM WAVE file; nothing when it is not one.
std::optional<tCapture> readCapture(const std::string& path);

// Where the sequence signal sits in a capture: silence, then one unbroken run of the sequence
// from its frame 0, then silence. Frames that fit none of these are faults.
struct tSequenceRun
{
    std::uint64_t start = 0;  // the first frame of the run
    std::uint64_t length = 0; // frames in the run
    std::uint64_t faults = 0;
    std::uint64_t frames = 0; // all frames of the capture
};
tSequenceRun findSequence(const tCapture& capture);
} // namespace hoste2e
