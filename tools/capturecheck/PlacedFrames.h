// The frames a comparison looks at: each played channel of a file beside the output of the capture
// that holds it, in the 24 bits the device takes (a played sample arrives as its top 24 bits).
#pragma once

#include "WavFile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace capturecheck
{
// The top 24 bits of a left-aligned 32-bit sample, sign-extended.
inline std::int32_t as24Bits(std::int32_t sample)
{
    return sample >> 8;
}

// A played channel and the output of the capture that holds it.
struct tPlacement
{
    unsigned channel;
    unsigned output;
};

// Channel n of the played file goes to output outputs[n]; channels mapped to no output, or to
// one the capture lacks, are left out.
std::vector<tPlacement> placements(const asiohost::WavFile& played,
                                   const std::vector<unsigned>& outputs,
                                   const asiohost::WavFile& capture);

// The first frame from `from` on with a sample that is not silent in its top 24 bits.
std::optional<std::uint64_t> firstSoundingFrame(const asiohost::WavFile& file,
                                                std::uint64_t from = 0);

// Whether the capture's frame holds the played file's frame on every placed channel.
bool sameFrame(const asiohost::WavFile& played, std::uint64_t fileFrame,
               const asiohost::WavFile& capture, std::uint64_t captureFrame,
               const std::vector<tPlacement>& placed);

// Whether two frames of the played file are alike on the placed channels.
bool sameFileFrames(const asiohost::WavFile& played, std::uint64_t first, std::uint64_t second,
                    const std::vector<tPlacement>& placed);

// How many frames from captureFrame on hold the file's frames from fileFrame on, in order, up to
// limit: the length of the run where the two go together.
std::uint64_t matchingRun(const asiohost::WavFile& played, std::uint64_t fileFrame,
                          const asiohost::WavFile& capture, std::uint64_t captureFrame,
                          std::uint64_t limit, const std::vector<tPlacement>& placed);

// A hash of a frame on the placed channels (of the played file) or outputs (of the capture):
// frames alike on them hash alike.
std::uint64_t frameHash(const asiohost::WavFile& file, std::uint64_t frame,
                        const std::vector<tPlacement>& placed, bool ofCapture);
} // namespace capturecheck
