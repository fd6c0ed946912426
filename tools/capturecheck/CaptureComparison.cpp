#include "CaptureComparison.h"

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
    if (!rateMatches || !signalFound)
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
