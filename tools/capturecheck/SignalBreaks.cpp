#include "SignalBreaks.h"

#include "PlacedFrames.h"

#include <algorithm>

namespace capturecheck
{
namespace
{
// The file's frames from fileStart on, sorted by their hash: each entry holds a frame's hash in
// its high half and the frame in its low half (a WAV file holds fewer than 2^32 frames), so the
// index takes one word per frame and finds the next place of a frame in the file by a binary
// search.
class FrameIndex
{
public:
    FrameIndex(const asiohost::WavFile& played, std::uint64_t fileStart,
               const std::vector<tPlacement>& placed)
    {
        m_entries.reserve(played.frames() - fileStart);
        for (std::uint64_t frame = fileStart; frame < played.frames(); ++frame)
            m_entries.push_back(entry(frameHash(played, frame, placed, false), frame));
        std::sort(m_entries.begin(), m_entries.end());
    }

    // The first frame of the file after `after` that the capture's frame holds.
    std::optional<std::uint64_t> nextPlace(const asiohost::WavFile& played, std::uint64_t after,
                                           const asiohost::WavFile& capture,
                                           std::uint64_t captureFrame,
                                           const std::vector<tPlacement>& placed) const
    {
        const std::uint64_t hash = frameHash(capture, captureFrame, placed, true);
        for (auto it = std::lower_bound(m_entries.begin(), m_entries.end(), entry(hash, after + 1));
             it != m_entries.end() && (*it >> 32) == (hash >> 32); ++it)
        {
            const std::uint64_t frame = *it & 0xFFFFFFFFu;
            if (sameFrame(played, frame, capture, captureFrame, placed))
                return frame;
        }
        return std::nullopt;
    }

private:
    static std::uint64_t entry(std::uint64_t hash, std::uint64_t frame)
    {
        return (hash & 0xFFFFFFFF00000000ull) | (frame & 0xFFFFFFFFu);
    }

    std::vector<std::uint64_t> m_entries;
};
} // namespace

tBreaks findBreaks(const asiohost::WavFile& played, const std::vector<unsigned>& outputs,
                   const asiohost::WavFile& capture, const tComparison& comparison)
{
    tBreaks result;
    if (!comparison.signalFound)
        return result;
    const std::vector<tPlacement> placed = placements(played, outputs, capture);
    // Made at the first frame out of order: a capture that follows the file needs none.
    std::optional<FrameIndex> index;

    std::uint64_t expected = comparison.fileStart;
    std::uint64_t stretch = 0; // frames of the break under way
    for (std::uint64_t frame = comparison.captureStart;
         frame < capture.frames() && expected < played.frames(); ++frame)
    {
        if (sameFrame(played, expected, capture, frame, placed))
        {
            ++result.inOrder;
            ++expected;
            stretch = 0;
            continue;
        }
        if (!index)
            index.emplace(played, comparison.fileStart, placed);
        const std::optional<std::uint64_t> ahead =
            index->nextPlace(played, expected, capture, frame, placed);
        if (ahead)
        {
            // A jump ahead: what lies between never arrived.
            result.breaks += stretch == 0 ? 1 : 0;
            result.missing += *ahead - expected;
            expected = *ahead + 1;
            ++result.inOrder;
            stretch = 0;
            continue;
        }
        // A stale or repeated stretch, a silent gap or noise: frames that do not belong here.
        result.breaks += stretch == 0 ? 1 : 0;
        ++stretch;
        ++result.outOfPlace;
    }
    // A capture that ends inside a break simply ended before the rest of the file.
    result.outOfPlace -= stretch;
    result.missing += played.frames() - expected;
    return result;
}
} // namespace capturecheck
