// Where a played file lies whole in a capture: the file's frames from its first sound to its end,
// found as one string of frames (Knuth-Morris-Pratt). Each capture frame is looked at a bounded
// number of times however often the file repeats itself (a tone, a loop), so a search takes time
// in proportion to the two lengths, with one word of memory per frame of the file.
#pragma once

#include "PlacedFrames.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace capturecheck
{
class FileCopies
{
public:
    // The file's frames from fileStart to its end, on the placed channels.
    FileCopies(const asiohost::WavFile& played, std::uint64_t fileStart,
               const std::vector<tPlacement>& placed);

    // The first capture frame from `from` on where a whole copy of the file starts.
    std::optional<std::uint64_t> find(const asiohost::WavFile& capture, std::uint64_t from) const;

private:
    bool sameAsFile(const asiohost::WavFile& capture, std::uint64_t captureFrame,
                    std::uint64_t offset) const;

    const asiohost::WavFile& m_played;
    std::uint64_t m_fileStart;
    std::vector<tPlacement> m_placed;
    // For each length of the file's start matched so far, less one: the longest shorter start of
    // the file that the matched frames also end with. A WAV file holds fewer than 2^32 frames.
    std::vector<std::uint32_t> m_border;
};
} // namespace capturecheck
