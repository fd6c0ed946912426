#include "CaptureComparison.h"

#include <string>
#include <unordered_map>

namespace capturecheck
{
namespace
{
std::optional<std::uint64_t> firstSoundingFrame(const asiohost::WavFile& file)
{
    for (std::uint64_t frame = 0; frame < file.frames(); ++frame)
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
    const std::optional<std::uint64_t> fileStart = firstSoundingFrame(played);
    const std::optional<std::uint64_t> captureStart = firstSoundingFrame(capture);
    result.signalFound = fileStart && captureStart;
    result.fileStart = fileStart.value_or(0);
    result.captureStart = captureStart.value_or(capture.frames());
    const std::uint64_t length = played.frames() - result.fileStart;
    for (unsigned c = 0; c < played.format().channels; ++c)
    {
        if (c >= outputs.size() || outputs[c] >= capture.format().channels)
            ++result.unplacedChannels;
    }

    for (unsigned output = 0; output < capture.format().channels; ++output)
    {
        tOutputMatch match;
        match.output = output;
        for (unsigned c = 0; c < outputs.size() && c < played.format().channels; ++c)
        {
            if (outputs[c] == output)
                match.channel = c;
        }
        if (!match.channel || !result.signalFound)
        {
            match.noiseFrames = soundingFrames(capture, output, 0, capture.frames());
            match.expected = match.channel ? length : 0;
            result.outputs.push_back(match);
            continue;
        }
        match.expected = length;
        match.noiseFrames = soundingFrames(capture, output, 0, result.captureStart);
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
            match.noiseFrames +=
                soundingFrames(capture, output, result.captureStart + length, capture.frames());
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
