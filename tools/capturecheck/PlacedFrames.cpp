/*
 * Pairs played channels with capture outputs, then compares, runs and hashes frames over those
 * pairs in the top 24 bits only, so low bits the device drops never make a difference.
 * firstSoundingFrame alone looks at every channel of the file, placed or not.
 */
#include "PlacedFrames.h"

namespace capturecheck
{
std::vector<tPlacement> placements(const asiohost::WavFile& played,
                                   const std::vector<unsigned>& outputs,
                                   const asiohost::WavFile& capture)
{
    std::vector<tPlacement> placed;
    // Channels past outputs.size() or mapped past the capture's channels are dropped; the rest
    // stay in channel order.
    for (unsigned c = 0; c < played.format().channels && c < outputs.size(); ++c)
    {
        if (outputs[c] < capture.format().channels)
            placed.push_back({c, outputs[c]});
    }
    return placed;
}

std::optional<std::uint64_t> firstSoundingFrame(const asiohost::WavFile& file, std::uint64_t from)
{
    for (std::uint64_t frame = from; frame < file.frames(); ++frame)
    {
        // A frame sounding only on an unplaced channel still counts as sound here.
        for (unsigned c = 0; c < file.format().channels; ++c)
        {
            if (as24Bits(file.sample(frame, c)) != 0)
                return frame;
        }
    }
    return std::nullopt;
}

bool sameFrame(const asiohost::WavFile& played, std::uint64_t fileFrame,
               const asiohost::WavFile& capture, std::uint64_t captureFrame,
               const std::vector<tPlacement>& placed)
{
    // With no placements the loop is empty and any two frames count as the same.
    for (const tPlacement& p : placed)
    {
        if (as24Bits(played.sample(fileFrame, p.channel)) !=
            as24Bits(capture.sample(captureFrame, p.output)))
            return false;
    }
    return true;
}

bool sameFileFrames(const asiohost::WavFile& played, std::uint64_t first, std::uint64_t second,
                    const std::vector<tPlacement>& placed)
{
    for (const tPlacement& p : placed)
    {
        if (as24Bits(played.sample(first, p.channel)) != as24Bits(played.sample(second, p.channel)))
            return false;
    }
    return true;
}

std::uint64_t matchingRun(const asiohost::WavFile& played, std::uint64_t fileFrame,
                          const asiohost::WavFile& capture, std::uint64_t captureFrame,
                          std::uint64_t limit, const std::vector<tPlacement>& placed)
{
    std::uint64_t run = 0;
    // Stops at limit, at the end of either file, or at the first differing frame: with limit 64
    // and the tenth frame differing, the run is 9.
    while (run < limit && fileFrame + run < played.frames() &&
           captureFrame + run < capture.frames() &&
           sameFrame(played, fileFrame + run, capture, captureFrame + run, placed))
        ++run;
    return run;
}

std::uint64_t frameHash(const asiohost::WavFile& file, std::uint64_t frame,
                        const std::vector<tPlacement>& placed, bool ofCapture)
{
    // FNV-1a over the samples, then mixed so that the high bits depend on every sample too.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const tPlacement& p : placed)
    {
        // The capture is read by output and the file by channel, so a capture frame holding a file
        // frame hashes equal to it; the cast keeps negative samples as their bits.
        const auto sample = static_cast<std::uint32_t>(
            as24Bits(file.sample(frame, ofCapture ? p.output : p.channel)));
        hash = (hash ^ sample) * 0x100000001B3ull;
    }
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    return hash ^ (hash >> 33);
}
} // namespace capturecheck
