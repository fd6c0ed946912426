// capturecheck: makes the test signal and checks what the device received against it.
//
//   capturecheck signal FILE [--bits B] [--channels C] [--rate R] [--seconds S]
//       writes the test signal (every sample distinct per channel and never zero) as a WAV
//       file; 24 bits, 4 channels, 48000 Hz and 2 seconds unless told otherwise
//   capturecheck compare PLAYED CAPTURE
//       finds the played file in the capture of the device's outputs (channel n on output n),
//       wherever it lies among other sound, and says per output whether it arrived bit for
//       bit, or where it first differs
//
// Exit status: 0 done and everything matched, 1 a difference, 2 bad arguments or files.
#include "CaptureComparison.h"
#include "TestSignal.h"
#include "WavWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{
using namespace capturecheck;

constexpr int kMatched = 0;
constexpr int kDifferent = 1;
constexpr int kBadInput = 2;

void say(const std::string& line)
{
    std::printf("capturecheck: %s\n", line.c_str());
}

const char* const kUsage =
    "usage: capturecheck signal FILE [--bits 16|24|32] [--channels 1-4] [--rate HZ] "
    "[--seconds S]\n"
    "       capturecheck compare PLAYED CAPTURE\n";

const char* const kHelp =
    "\n"
    "  signal   write the test signal (every sample distinct per channel and never zero) to\n"
    "           FILE as a WAV file; 24 bits, 4 channels, 48000 Hz and 2 seconds (up to 600)\n"
    "           unless told otherwise\n"
    "  compare  find the played file in the capture of the device's outputs (channel n on\n"
    "           output n), wherever it lies among other sound (a capture still being written\n"
    "           too), and say per output whether it arrived bit for bit, or where it first\n"
    "           differs\n"
    "  --help   show this text\n"
    "\n"
    "Exit status: 0 done and everything matched, 1 a difference, 2 bad arguments or files.\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return kBadInput;
}

std::string hex24(std::int32_t sample)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(sample) & 0xFFFFFFu);
    return text;
}

std::string seconds(std::uint64_t frames, std::uint32_t rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", rate ? static_cast<double>(frames) / rate : 0.0);
    return text;
}

// The whole of text as a number from low to high: digits only, no sign, nothing after them.
std::optional<std::uint64_t> wholeNumber(const char* text, std::uint64_t low, std::uint64_t high)
{
    if (*text < '0' || *text > '9')
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return std::nullopt;
    return value;
}

int signalCommand(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    tWavLayout layout;
    double length = 2;
    for (int i = 3; i < argc; i += 2)
    {
        if (i + 1 >= argc)
            return usage();
        // A value that is not wholly a number in range is refused, never cut to one.
        const std::string option = argv[i];
        const char* text = argv[i + 1];
        std::optional<std::uint64_t> number;
        if (option == "--bits" && (number = wholeNumber(text, 16, 32)) &&
            (*number == 16 || *number == 24 || *number == 32))
            layout.bits = static_cast<unsigned>(*number);
        else if (option == "--channels" && (number = wholeNumber(text, 1, 4)))
            layout.channels = static_cast<unsigned>(*number);
        else if (option == "--rate" && (number = wholeNumber(text, 1, 0xFFFFFFFFu)))
            layout.sampleRate = static_cast<std::uint32_t>(*number);
        else if (option == "--seconds")
        {
            char* end = nullptr;
            length = std::strtod(text, &end);
            if (end == text || *end != '\0')
                return usage();
        }
        else
            return usage();
    }
    if (!(length > 0 && length <= 600))
        return usage();
    layout.frames = static_cast<std::uint64_t>(std::llround(length * layout.sampleRate));
    const unsigned bits = layout.bits;
    if (!writeWav(argv[2], layout,
                  [bits](unsigned c, std::uint64_t f) { return testSample(c, f, bits); }))
    {
        std::fprintf(stderr, "capturecheck: %s could not be written\n", argv[2]);
        return kBadInput;
    }
    say("wrote " + std::string(argv[2]) + ": " + std::to_string(layout.bits) + "-bit, " +
        std::to_string(layout.channels) + " channels, " + std::to_string(layout.sampleRate) +
        " Hz, " + std::to_string(layout.frames) + " frames");
    return kMatched;
}

int compareCommand(int argc, char** argv)
{
    if (argc != 4)
        return usage();
    asiohost::WavFile played;
    asiohost::WavFile capture;
    std::string error;
    if (!played.load(argv[2], error))
    {
        std::fprintf(stderr, "capturecheck: %s %s\n", argv[2], error.c_str());
        return kBadInput;
    }
    if (!capture.load(argv[3], error))
    {
        std::fprintf(stderr, "capturecheck: %s %s\n", argv[3], error.c_str());
        return kBadInput;
    }
    const tComparison result =
        compareCapture(played, directOutputs(played.format().channels), capture);
    const std::uint32_t rate = capture.format().sampleRate;
    if (!result.rateMatches)
    {
        say("the capture is at " + std::to_string(rate) + " Hz, the file at " +
            std::to_string(played.format().sampleRate) + " Hz");
    }
    if (result.unplacedChannels != 0)
    {
        say("the capture has " + std::to_string(capture.format().channels) + " outputs; " +
            std::to_string(result.unplacedChannels) + " channel(s) of the file cannot be in it");
    }
    const std::string where = seconds(result.captureStart, rate) + " into the capture (frame " +
                              std::to_string(result.captureStart) + " of " +
                              std::to_string(result.captureFrames) + ")";
    if (!result.signalFound)
        say("the capture holds " + seconds(result.captureFrames, rate) + " of silence only");
    else if (result.located)
        say("the signal starts " + where);
    else
        say("the file's frames were not found in the capture; compared from its first sound, " +
            where);
    for (const tOutputMatch& output : result.outputs)
    {
        std::string line = "output " + std::to_string(output.output + 1) + ": ";
        if (!output.channel && !result.signalFound)
            line += output.noiseFrames == 0 ? "silent, as nothing was played on it"
                                            : std::to_string(output.noiseFrames) +
                                                  " frames not silent, though nothing was "
                                                  "played on it";
        else if (!output.channel)
            line += output.noiseFrames == 0 ? "silent while the file played, as nothing was "
                                              "played on it"
                                            : std::to_string(output.noiseFrames) +
                                                  " frames not silent while the file played, "
                                                  "though nothing was played on it";
        else
        {
            line += "channel " + std::to_string(*output.channel + 1) + ", " +
                    std::to_string(output.matched) + " of " + std::to_string(output.expected) +
                    " frames bit for bit";
            if (output.mismatchFrame)
            {
                line += "; first difference at frame " + std::to_string(*output.mismatchFrame) +
                        " of the file (capture frame " +
                        std::to_string(output.mismatchCaptureFrame) + "): played " +
                        hex24(output.expectedSample) + ", received " + hex24(output.receivedSample);
            }
            else if (output.noiseFrames != 0)
                line += ", but " + std::to_string(output.noiseFrames) +
                        " frames of it came again after its end";
        }
        // Sound of something else played before or after the file is told, and no fault.
        const bool placed = result.signalFound && (!output.channel || !output.mismatchFrame);
        if (placed && output.otherBefore + output.otherAfter == 0)
            line += ", silence before and after";
        else if (placed)
            line += "; other sound: " + std::to_string(output.otherBefore) + " frames before, " +
                    std::to_string(output.otherAfter) + " after";
        say(line);
    }
    if (!result.ok() && result.signalFound)
    {
        const tBreaks breaks =
            findBreaks(played, directOutputs(played.format().channels), capture, result);
        say("the signal has " + std::to_string(breaks.breaks) +
            " break(s): " + std::to_string(breaks.inOrder) + " frames arrived in order, " +
            std::to_string(breaks.outOfPlace) + " stale, repeated or silent frames came between, " +
            std::to_string(breaks.missing) + " frames of the file never came (a period the host " +
            "delivered late, an underrun, leaves one such break)");
    }
    say(result.ok() ? "everything played arrived bit for bit"
                    : "the device did not receive what was played");
    return result.ok() ? kMatched : kDifferent;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "--help")
    {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return kMatched;
    }
    if (argc >= 2 && std::string(argv[1]) == "signal")
        return signalCommand(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "compare")
        return compareCommand(argc, argv);
    return usage();
}
