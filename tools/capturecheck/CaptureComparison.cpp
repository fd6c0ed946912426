#include "CaptureComparison.h"

#include "FileCopies.h"

#include <algorithm>
#include <unordered_map>

namespace capturecheck
{
namespace
{
// Frames of the file that must follow each other in the capture for it to be taken as the
// file's place there, or as a play of it.
constexpr std::uint64_t kAnchorFrames = 64;
// Stretches of the file looked for, evenly spread over it: the first one, and later ones for a
// file whose beginning did not arrive as it was.
constexpr std::uint64_t kAnchors = 8;
// The file's last frames that are looked for after its end: more than the slots of the largest
// period a driver could play again.
constexpr std::uint64_t kTailFrames = 1 << 16;

// Frames of an output that are not silent in a stretch of the capture, and the first of them.
struct tSound
{
    std::uint64_t frames = 0;
    std::optional<std::uint64_t> first;
};

tSound soundIn(const asiohost::WavFile& capture, unsigned output, std::uint64_t from,
               std::uint64_t to)
{
    tSound sound;
    for (std::uint64_t frame = from; frame < to && frame < capture.frames(); ++frame)
    {
        if (as24Bits(capture.sample(frame, output)) == 0)
            continue;
        ++sound.frames;
        if (!sound.first)
            sound.first = frame;
    }
    return sound;
}

// Whether a 32-bit file uses the low 8 bits of its samples, which the device does not take.
bool usesLowBits(const asiohost::WavFile& file)
{
    if (file.format().bits != 32)
        return false;
    for (std::uint64_t frame = 0; frame < file.frames(); ++frame)
    {
        for (unsigned c = 0; c < file.format().channels; ++c)
        {
            if ((file.sample(frame, c) & 0xFF) != 0)
                return true;
        }
    }
    return false;
}

// Where the file's signal (from fileStart on, length frames) starts in a capture that holds no
// whole copy of it: the first place that holds the file's first sounding stretch, or else a
// later one, taken back to where the signal would start. Each stretch is looked for once
// through the capture, and nearly every frame is told apart by its first sample, so the search
// takes a bounded time.
std::optional<std::uint64_t> locate(const asiohost::WavFile& played, std::uint64_t fileStart,
                                    std::uint64_t length, const asiohost::WavFile& capture,
                                    const std::vector<tPlacement>& placed)
{
    if (placed.empty() || length == 0)
        return std::nullopt;
    const std::uint64_t anchor = std::min(length, kAnchorFrames);
    for (std::uint64_t i = 0; i < kAnchors; ++i)
    {
        // A stretch that begins with sound: silence would be found anywhere.
        const std::optional<std::uint64_t> from =
            firstSoundingFrame(played, fileStart + length * i / kAnchors);
        if (!from || *from + anchor > played.frames())
            break;
        const std::uint64_t offset = *from - fileStart;
        for (std::uint64_t at = offset; at + anchor <= capture.frames(); ++at)
        {
            if (matchingRun(played, *from, capture, at, anchor, placed) == anchor)
                return at - offset;
        }
    }
    return std::nullopt;
}

// The file's last frames, found by what a capture frame holds.
class FileTail
{
public:
    FileTail(const asiohost::WavFile& played, const std::vector<tPlacement>& placed)
        : m_played(played), m_placed(placed)
    {
        const std::uint64_t first =
            played.frames() > kTailFrames ? played.frames() - kTailFrames : std::uint64_t{0};
        for (std::uint64_t frame = first; frame < played.frames(); ++frame)
            m_frames.emplace(frameHash(played, frame, placed, false), frame);
    }

    // Whether the capture holds two of the file's last frames in their order from captureFrame
    // on, the first not silent: a stale period played once more leaves them so.
    bool holdsAgain(const asiohost::WavFile& capture, std::uint64_t captureFrame) const
    {
        if (captureFrame + 1 >= capture.frames())
            return false;
        const auto [from, to] =
            m_frames.equal_range(frameHash(capture, captureFrame, m_placed, true));
        for (auto it = from; it != to; ++it)
        {
            const std::uint64_t at = it->second;
            if (at + 1 < m_played.frames() &&
                sameFrame(m_played, at, capture, captureFrame, m_placed) &&
                sameFrame(m_played, at + 1, capture, captureFrame + 1, m_placed) && sounding(at))
                return true;
        }
        return false;
    }

private:
    bool sounding(std::uint64_t frame) const
    {
        for (const tPlacement& p : m_placed)
        {
            if (as24Bits(m_played.sample(frame, p.channel)) != 0)
                return true;
        }
        return false;
    }

    const asiohost::WavFile& m_played;
    const std::vector<tPlacement>& m_placed;
    std::unordered_multimap<std::uint64_t, std::uint64_t> m_frames;
};

// What the capture holds around a whole copy of the file, from frame `from` up to `to`: plays of
// the file (stretches from its first sounding frame on, whole or not) and, after a whole play, the
// file's last frames again.
struct tAround
{
    std::uint64_t wholePlays = 0;
    std::uint64_t startsWithoutRest = 0;
    std::vector<bool> again; // per frame from `from` on
};

tAround walkAround(const asiohost::WavFile& played, std::uint64_t fileStart, std::uint64_t length,
                   const asiohost::WavFile& capture, std::uint64_t from, std::uint64_t to,
                   bool afterWholePlay, const std::vector<tPlacement>& placed)
{
    tAround around;
    if (from >= to)
        return around;
    around.again.assign(to - from, false);
    std::optional<FileTail> tail;
    const std::uint64_t anchor = std::min(length, kAnchorFrames);
    // The file's last frames count as played again only right after a whole play: after a play
    // that broke off they may be its own later frames.
    bool afterWhole = afterWholePlay;
    for (std::uint64_t frame = from; frame < to;)
    {
        const std::uint64_t run =
            matchingRun(played, fileStart, capture, frame, std::min(length, to - frame), placed);
        if (run >= anchor)
        {
            afterWhole = run == length;
            (afterWhole ? around.wholePlays : around.startsWithoutRest) += 1;
            frame += run;
            continue;
        }
        if (afterWhole)
        {
            if (!tail)
                tail.emplace(played, placed);
            if (frame + 1 < to && tail->holdsAgain(capture, frame))
            {
                around.again[frame - from] = true;
                around.again[frame + 1 - from] = true;
            }
        }
        ++frame;
    }
    return around;
}
} // namespace

bool tComparison::ok() const
{
    if (!rateMatches || !signalFound || unplacedChannels != 0)
        return false;
    for (const tOutputMatch& output : outputs)
    {
        if (!output.ok())
            return false;
    }
    return true;
}

std::vector<unsigned> directOutputs(unsigned channels)
{
    std::vector<unsigned> outputs;
    for (unsigned c = 0; c < channels; ++c)
        outputs.push_back(c);
    return outputs;
}

tComparison compareCapture(const asiohost::WavFile& played, const std::vector<unsigned>& outputs,
                           const asiohost::WavFile& capture)
{
    tComparison result;
    result.rateMatches = played.format().sampleRate == capture.format().sampleRate;
    result.captureFrames = capture.frames();
    result.lowBitsDropped = usesLowBits(played);
    const std::vector<tPlacement> placed = placements(played, outputs, capture);
    result.unplacedChannels = played.format().channels - static_cast<unsigned>(placed.size());
    const std::optional<std::uint64_t> fileStart = firstSoundingFrame(played);
    const std::optional<std::uint64_t> captureSound = firstSoundingFrame(capture);
    result.fileSounds = fileStart.has_value();
    result.signalFound = fileStart && captureSound;
    result.fileStart = fileStart.value_or(0);
    const std::uint64_t length = played.frames() - result.fileStart;
    std::optional<std::uint64_t> located;
    if (result.signalFound && !placed.empty())
    {
        located = FileCopies(played, result.fileStart, placed).find(capture, 0);
        result.whole = located.has_value();
        if (!located)
            located = locate(played, result.fileStart, length, capture, placed);
    }
    result.located = located.has_value();
    result.captureStart = located.value_or(captureSound.value_or(capture.frames()));
    const std::uint64_t captureEnd = result.captureStart + length;

    // What follows the file's place, looked at once a played output holds the file to its end.
    std::optional<tAround> after;
    for (unsigned output = 0; output < capture.format().channels; ++output)
    {
        tOutputMatch match;
        match.output = output;
        for (const tPlacement& p : placed)
        {
            if (p.output == output)
                match.channel = p.channel;
        }
        match.expected = match.channel ? length : 0;
        if (!result.signalFound)
        {
            const tSound sound = soundIn(capture, output, 0, capture.frames());
            match.noiseFrames = sound.frames;
            match.firstNoiseFrame = sound.first;
            result.outputs.push_back(match);
            continue;
        }
        match.otherBefore = soundIn(capture, output, 0, result.captureStart).frames;
        if (!match.channel)
        {
            // Nothing was played here while the file played.
            const tSound noise = soundIn(capture, output, result.captureStart, captureEnd);
            match.noiseFrames = noise.frames;
            match.firstNoiseFrame = noise.first;
            match.otherAfter = soundIn(capture, output, captureEnd, capture.frames()).frames;
            result.outputs.push_back(match);
            continue;
        }
        for (std::uint64_t i = 0; i < length; ++i)
        {
            const std::uint64_t captureFrame = result.captureStart + i;
            const std::int32_t expected =
                as24Bits(played.sample(result.fileStart + i, *match.channel));
            const std::int32_t received = captureFrame < capture.frames()
                                              ? as24Bits(capture.sample(captureFrame, output))
                                              : 0;
            if (captureFrame >= capture.frames() || received != expected)
            {
                match.mismatchFrame = result.fileStart + i;
                match.mismatchCaptureFrame = captureFrame;
                match.expectedSample = expected;
                match.receivedSample = received;
                break;
            }
            ++match.matched;
        }
        if (match.matched == length)
        {
            if (!after)
                after = walkAround(played, result.fileStart, length, capture, captureEnd,
                                   capture.frames(), true, placed);
            for (std::uint64_t frame = captureEnd; frame < capture.frames(); ++frame)
            {
                if (as24Bits(capture.sample(frame, output)) == 0)
                    continue;
                if (!after->again[frame - captureEnd])
                {
                    ++match.otherAfter;
                    continue;
                }
                ++match.noiseFrames;
                if (!match.firstNoiseFrame)
                    match.firstNoiseFrame = frame;
            }
        }
        result.outputs.push_back(match);
    }
    if (result.whole && after)
    {
        // Before the first whole copy the file can only have come in part.
        result.startsWithoutRest = walkAround(played, result.fileStart, length, capture, 0,
                                              result.captureStart, false, placed)
                                       .startsWithoutRest +
                                   after->startsWithoutRest;
        result.wholeAgain = after->wholePlays;
    }
    return result;
}
} // namespace capturecheck
