// How the played signal runs through the capture after its start, on all played outputs at once:
// frames that arrived in order, breaks (places where the capture leaves the file's order: a
// stale, repeated or silent stretch, or a jump ahead), frames out of place and frames of the file
// that never came.
#pragma once

#include "CaptureComparison.h"

#include <cstdint>
#include <vector>

namespace capturecheck
{
struct tBreaks
{
    std::uint64_t inOrder = 0;
    std::uint64_t breaks = 0;
    std::uint64_t outOfPlace = 0; // stale, repeated or silent frames, or noise, inside the signal
    std::uint64_t missing = 0;    // frames of the file the capture skipped or ended before
};

tBreaks findBreaks(const asiohost::WavFile& played, const std::vector<unsigned>& outputs,
                   const asiohost::WavFile& capture, const tComparison& comparison);
} // namespace capturecheck
