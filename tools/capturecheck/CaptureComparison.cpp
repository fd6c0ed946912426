#include "CaptureComparison.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace capturecheck
{
namespace
{
// Frames of the file that must follow each other in the capture for it to be taken as the
// file's place there.
constexpr std::uint64_t kAnchorFrames = 64;
// Stretches of the file looked for, evenly spread over it: the first one, and later ones for a
// file whose beginning did not arrive as it was.
constexpr std::uint64_t kAnchors = 8;
// The file's last frames that are looked for after its end: more than the slots of the largest
// period a driver could play again.
constexpr std::uint64_t kTailFrames = 1 << 16;

// A played channel and the output of the capture that holds it.
struct tPlacement
{
    unsigned channel;
    unsigned output;
};

std::vector<tPlacement> placements(const asiohost::WavFile& played,
                                   const std::vector<unsigned>& outputs,
                                   const asiohost::WavFile& capture)
{
    std::vector<tPlacement> placed;
    for (unsigned c = 0; c < played.format().channels && c < outputs.size(); ++c)
    {
        if (outputs[c] < capture.format().channels)
            placed.push_back({c, outputs[c]});
    }
    return placed;
}

std::optional<std::uint64_t> firstSoundingFrame(const asiohost::WavFile& file,
                                                std::uint64_t from = 0)
{
    for (std::uint64_t frame = from; frame < file.frames(); ++frame)
    {
        for (unsigned c = 0; c < file.format().channels; ++c)
        {
            if (as24Bits(file.sample(frame, c)) != 0)
                return frame;
        }
    }
    return std::nullopt;
}

std::uint64_t soundingFrames(const asiohost::WavFile& capture, unsigned output, std::uint64_t from,
                             std::uint64_t to)
{
    std::uint64_t count = 0;
    for (std::uint64_t frame = from; frame < to && frame < capture.frames(); ++frame)
        count += as24Bits(capture.sample(frame, output)) != 0 ? 1 : 0;
    return count;
}

bool sameFrame(const asiohost::WavFile& played, std::uint64_t fileFrame,
               const asiohost::WavFile& capture, std::uint64_t captureFrame,
               const std::vector<tPlacement>& placed)
{
    for (const tPlacement& p : placed)
    {
        if (as24Bits(played.sample(fileFrame, p.channel)) !=
            as24Bits(capture.sample(captureFrame, p.output)))
            return false;
    }
    return true;
}

// Whether the capture holds count frames of the file from fileFrame on, from captureFrame on.
bool holdsRun(const asiohost::WavFile& played, std::uint64_t fileFrame,
              const asiohost::WavFile& capture, std::uint64_t captureFrame, std::uint64_t count,
              const std::vector<tPlacement>& placed)
{
    if (fileFrame + count > played.frames() || captureFrame + count > capture.frames())
        return false;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        if (!sameFrame(played, fileFrame + i, capture, captureFrame + i, placed))
            return false;
    }
    return true;
}

// Where the file's signal (from fileStart on, length frames) starts in the capture: the first
// place that holds the file's first sounding stretch, or else a later one, taken back to where
// the signal would start. Each stretch is looked for once through the capture, and nearly every
// frame is told apart by its first sample, so the search takes a bounded time.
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
            if (holdsRun(played, *from, capture, at, anchor, placed))
                return at - offset;
        }
    }
    return std::nullopt;
}

// The key of a frame on the placed channels (of the file) or outputs (of the capture).
std::uint64_t frameHash(const asiohost::WavFile& file, std::uint64_t frame,
                        const std::vector<tPlacement>& placed, bool ofCapture)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const tPlacement& p : placed)
    {
        const auto sample = static_cast<std::uint32_t>(
            as24Bits(file.sample(frame, ofCapture ? p.output : p.channel)));
        hash = (hash ^ sample) * 0x100000001B3ull;
    }
    return hash;
}

// Frames after the file's place in the capture (from captureEnd on) that are the file's own
// again: runs of two or more of its last frames in their order, as a period played once more
// leaves them.
std::vector<bool> fileFramesAgain(const asiohost::WavFile& played, const asiohost::WavFile& capture,
                                  std::uint64_t captureEnd, const std::vector<tPlacement>& placed)
{
    std::vector<bool> again(capture.frames() > captureEnd ? capture.frames() - captureEnd : 0);
    if (placed.empty() || again.empty())
        return again;
    std::unordered_multimap<std::uint64_t, std::uint64_t> tail;
    const std::uint64_t first =
        played.frames() > kTailFrames ? played.frames() - kTailFrames : std::uint64_t{0};
    for (std::uint64_t frame = first; frame < played.frames(); ++frame)
        tail.emplace(frameHash(played, frame, placed, false), frame);
    const auto fileFrameAt = [&](std::uint64_t captureFrame) -> std::optional<std::uint64_t>
    {
        const auto [from, to] = tail.equal_range(frameHash(capture, captureFrame, placed, true));
        for (auto it = from; it != to; ++it)
        {
            if (sameFrame(played, it->second, capture, captureFrame, placed))
                return it->second;
        }
        return std::nullopt;
    };
    for (std::uint64_t frame = captureEnd; frame + 1 < capture.frames(); ++frame)
    {
        const std::optional<std::uint64_t> at = fileFrameAt(frame);
        if (!at || *at + 1 >= played.frames() ||
            !sameFrame(played, *at + 1, capture, frame + 1, placed))
            continue;
        bool sounding = false;
        for (const tPlacement& p : placed)
            sounding = sounding || as24Bits(played.sample(*at, p.channel)) != 0;
        if (!sounding)
            continue;
        again[frame - captureEnd] = true;
        again[frame + 1 - captureEnd] = true;
    }
    return again;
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
    const std::vector<tPlacement> placed = placements(played, outputs, capture);
    result.unplacedChannels = played.format().channels - static_cast<unsigned>(placed.size());
    const std::optional<std::uint64_t> fileStart = firstSoundingFrame(played);
    const std::optional<std::uint64_t> captureSound = firstSoundingFrame(capture);
    result.signalFound = fileStart && captureSound;
    result.fileStart = fileStart.value_or(0);
    const std::uint64_t length = played.frames() - result.fileStart;
    std::optional<std::uint64_t> located;
    if (result.signalFound)
        located = locate(played, result.fileStart, length, capture, placed);
    result.located = located.has_value();
    result.captureStart = located.value_or(captureSound.value_or(capture.frames()));
    const std::uint64_t captureEnd = result.captureStart + length;

    std::vector<bool> again;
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
            match.noiseFrames = soundingFrames(capture, output, 0, capture.frames());
            result.outputs.push_back(match);
            continue;
        }
        match.otherBefore = soundingFrames(capture, output, 0, result.captureStart);
        if (!match.channel)
        {
            // Nothing was played here while the file played.
            match.noiseFrames = soundingFrames(capture, output, result.captureStart, captureEnd);
            match.otherAfter = soundingFrames(capture, output, captureEnd, capture.frames());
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
            if (again.empty())
                again = fileFramesAgain(played, capture, captureEnd, placed);
            for (std::uint64_t frame = captureEnd; frame < capture.frames(); ++frame)
            {
                if (as24Bits(capture.sample(frame, output)) == 0)
                    continue;
                if (again[frame - captureEnd])
                    ++match.noiseFrames;
                else
                    ++match.otherAfter;
            }
        }
        result.outputs.push_back(match);
    }
    return result;
}
} // namespace capturecheck

namespace capturecheck
{
namespace
{
// The 24-bit samples of frame on the given channels (of the played file) or outputs (of the
// capture), as one key.
std::string frameKey(const asiohost::WavFile& file, std::uint64_t frame,
                     const std::vector<unsigned>& channels)
{
    std::string key;
    for (const unsigned channel : channels)
    {
        const std::int32_t sample = as24Bits(file.sample(frame, channel));
        key.append(reinterpret_cast<const char*>(&sample), sizeof sample);
    }
    return key;
}
} // namespace

tBreaks findBreaks(const asiohost::WavFile& played, const std::vector<unsigned>& outputs,
                   const asiohost::WavFile& capture, const tComparison& comparison)
{
    tBreaks result;
    if (!comparison.signalFound)
        return result;
    std::vector<unsigned> channels;
    std::vector<unsigned> captured;
    for (unsigned c = 0; c < played.format().channels && c < outputs.size(); ++c)
    {
        if (outputs[c] < capture.format().channels)
        {
            channels.push_back(c);
            captured.push_back(outputs[c]);
        }
    }
    std::unordered_map<std::string, std::uint64_t> frameOf;
    for (std::uint64_t frame = comparison.fileStart; frame < played.frames(); ++frame)
        frameOf.emplace(frameKey(played, frame, channels), frame);

    std::uint64_t expected = comparison.fileStart;
    std::uint64_t stretch = 0; // frames of the break under way
    for (std::uint64_t frame = comparison.captureStart;
         frame < capture.frames() && expected < played.frames(); ++frame)
    {
        const std::string key = frameKey(capture, frame, captured);
        if (key == frameKey(played, expected, channels))
        {
            ++result.inOrder;
            ++expected;
            stretch = 0;
            continue;
        }
        const auto found = frameOf.find(key);
        if (found != frameOf.end() && found->second > expected)
        {
            // A jump ahead: what lies between never arrived.
            result.breaks += stretch == 0 ? 1 : 0;
            result.missing += found->second - expected;
            expected = found->second + 1;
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
