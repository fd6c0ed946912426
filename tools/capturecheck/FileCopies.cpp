/*
 * Builds a fallback table from the file's own frames once, then scans the capture frame by frame
 * with it. When a partial match breaks, the match falls back to the longest start of the file that
 * is still matched, instead of starting again one frame later.
 */
#include "FileCopies.h"

namespace capturecheck
{
FileCopies::FileCopies(const asiohost::WavFile& played, std::uint64_t fileStart,
                       const std::vector<tPlacement>& placed)
    : m_played(played), m_fileStart(fileStart), m_placed(placed)
{
    const std::uint64_t length = fileStart < played.frames() ? played.frames() - fileStart : 0;
    // m_border[0] stays 0, since a single frame ends with no shorter start.
    m_border.assign(length, 0);
    std::uint32_t border = 0;
    for (std::uint64_t i = 1; i < length; ++i)
    {
        // Falls back through ever shorter starts until frame i extends one: for frames A B A A at
        // i=3, border 1 fails (A against B), falls to m_border[0]=0, then A matches A, so
        // m_border[3]=1.
        while (border > 0 && !sameFileFrames(played, fileStart + i, fileStart + border, placed))
            border = m_border[border - 1];
        if (sameFileFrames(played, fileStart + i, fileStart + border, placed))
            ++border;
        m_border[i] = border;
    }
}

bool FileCopies::sameAsFile(const asiohost::WavFile& capture, std::uint64_t captureFrame,
                            std::uint64_t offset) const
{
    return sameFrame(m_played, m_fileStart + offset, capture, captureFrame, m_placed);
}

std::optional<std::uint64_t> FileCopies::find(const asiohost::WavFile& capture,
                                              std::uint64_t from) const
{
    const std::uint64_t length = m_border.size();
    if (length == 0 || m_placed.empty())
        return std::nullopt;
    std::uint64_t matched = 0;
    for (std::uint64_t frame = from; frame < capture.frames(); ++frame)
    {
        // The capture frame never moves back on a mismatch; only the matched count falls back
        // through the table.
        while (matched > 0 && !sameAsFile(capture, frame, matched))
            matched = m_border[matched - 1];
        if (sameAsFile(capture, frame, matched))
            ++matched;
        // The match ends at this frame, so the copy began length-1 frames earlier.
        if (matched == length)
            return frame + 1 - length;
    }
    return std::nullopt;
}
} // namespace capturecheck
