// capturecheck: makes the test signal and checks what the device received against it.
//
//   capturecheck signal FILE [--bits B] [--channels C] [--rate R] [--seconds S]
//       writes the test signal (every sample distinct per channel and never zero) as a WAV
//       file; 24 bits, 4 channels, 48000 Hz and 2 seconds unless told otherwise
//   capturecheck compare PLAYED CAPTURE
//       finds the played file in the capture of the device's outputs (channel n on output n),
//       wherever it lies among other sound (the first whole copy of a file played more than
//       once), and says per output whether it arrived bit for bit (a 32-bit file whose low
//       8 bits are used: in its top 24 bits, all the device takes), or where it first differs
//
// Exit status: 0 done and everything matched, 1 a difference (a capture that holds no audio
// too), 2 bad arguments or files (a played file with no sound to look for too).
#include "CaptureComparison.h"
#include "SignalBreaks.h"
#include "TestSignal.h"
#include "WavWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace
{
using namespace capturecheck;

constexpr int kMatched = 0;
constexpr int kDifferent = 1;
constexpr int kBadInput = 2;

constexpr std::uint64_t kHighestRate = 768000;
constexpr double kLongestSignal = 600;
// The samples a WAV file holds at most: its sizes are 32-bit, the header's 36 bytes included.
constexpr std::uint64_t kMostSampleBytes = 0xFFFFFFFFull - 36;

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
    "           FILE as a WAV file; 24 bits, 4 channels, 48000 Hz and 2 seconds unless told\n"
    "           otherwise (--rate from 1 to 768000 Hz, --seconds above 0 and up to 600, and\n"
    "           no more samples than a WAV file holds)\n"
    "  compare  find the played file in the capture of the device's outputs (channel n on\n"
    "           output n), wherever it lies among other sound (a capture still being written\n"
    "           too; the first whole copy of a file played more than once), and say per output\n"
    "           whether it arrived bit for bit, or where it first differs; the device takes 24\n"
    "           bits, so a 32-bit file whose low 8 bits are used is compared in its top 24 bits,\n"
    "           and says so; a file cut short, or whose data chunk says 0 bytes with audio after\n"
    "           it (a recording never finished), is compared as far as it goes, with a warning\n"
    "  --help, -h  show this text (anywhere on the command line)\n"
    "\n"
    "Only regular files are read and written: a folder, a device or a pipe is refused.\n"
    "Exit status: 0 done and everything matched, 1 a difference (a capture that holds no\n"
    "audio too), 2 bad arguments or files (with what is wrong with which of them; a played\n"
    "file of no frames or of silence only, which gives nothing to look for, too).\n";

// Refuses a command line, saying what is wrong with it, with the usage after it.
int refuse(const std::string& problem)
{
    std::fflush(stdout);
    std::fprintf(stderr, "capturecheck: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return kBadInput;
}

void warn(const std::string& line)
{
    std::fflush(stdout);
    std::fprintf(stderr, "capturecheck: warning: %s\n", line.c_str());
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
    if (argc < 3 || std::string(argv[2]).rfind("--", 0) == 0)
        return refuse("signal writes to the FILE named first: capturecheck signal FILE [options]");
    tWavLayout layout;
    double length = 2;
    std::string lengthText = "2";
    for (int i = 3; i < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option != "--bits" && option != "--channels" && option != "--rate" &&
            option != "--seconds")
            return refuse("signal has no option \"" + option + "\"");
        if (i + 1 >= argc)
            return refuse(option + " needs a value");
        // A value that is not wholly a number in range is refused, never cut to one.
        const char* text = argv[i + 1];
        const auto wrong = [&](const char* range)
        { return refuse(option + " \"" + text + "\": " + range); };
        std::optional<std::uint64_t> number;
        if (option == "--bits")
        {
            number = wholeNumber(text, 16, 32);
            if (!number || (*number != 16 && *number != 24 && *number != 32))
                return wrong("the sample width must be 16, 24 or 32 bits");
            layout.bits = static_cast<unsigned>(*number);
        }
        else if (option == "--channels")
        {
            if (!(number = wholeNumber(text, 1, 4)))
                return wrong("the channels must be a whole number from 1 to 4");
            layout.channels = static_cast<unsigned>(*number);
        }
        else if (option == "--rate")
        {
            if (!(number = wholeNumber(text, 1, kHighestRate)))
                return wrong("the sample rate must be a whole number of hertz from 1 to 768000");
            layout.sampleRate = static_cast<std::uint32_t>(*number);
        }
        else
        {
            char* end = nullptr;
            length = std::strtod(text, &end);
            if (end == text || *end != '\0' || !(length > 0 && length <= kLongestSignal))
                return wrong("the length must be a number of seconds above 0 and at most 600");
            lengthText = text;
        }
    }
    layout.frames = static_cast<std::uint64_t>(std::llround(length * layout.sampleRate));
    // A signal of no frames would be written as done, yet gives compare nothing to look for.
    if (layout.frames == 0)
    {
        return refuse("--seconds \"" + lengthText + "\": at " + std::to_string(layout.sampleRate) +
                      " Hz that is not one frame, and a signal of no frames gives nothing to "
                      "compare");
    }
    const std::uint64_t bytes = layout.frames * layout.channels * (layout.bits / 8);
    if (bytes > kMostSampleBytes)
    {
        return refuse("the signal would hold " + std::to_string(bytes) +
                      " bytes of samples, more than a WAV file can (" +
                      std::to_string(kMostSampleBytes) +
                      "): ask for fewer --seconds, a lower --rate, fewer --channels or --bits");
    }
    const unsigned bits = layout.bits;
    std::string error;
    if (!writeWav(
            argv[2], layout, [bits](unsigned c, std::uint64_t f) { return testSample(c, f, bits); },
            error))
    {
        std::fprintf(stderr, "capturecheck: %s cannot be written: %s\n", argv[2], error.c_str());
        return kBadInput;
    }
    say("wrote " + std::string(argv[2]) + ": " + std::to_string(layout.bits) + "-bit, " +
        std::to_string(layout.channels) + (layout.channels == 1 ? " channel, " : " channels, ") +
        std::to_string(layout.sampleRate) + " Hz, " + std::to_string(layout.frames) +
        (layout.frames == 1 ? " frame" : " frames"));
    return kMatched;
}

// Loads a file to compare; false when it cannot be, having said why.
bool loadForComparison(const char* path, asiohost::WavFile& file)
{
    std::string error;
    if (!file.load(path, error))
    {
        std::fprintf(stderr, "capturecheck: %s %s\n", path, error.c_str());
        return false;
    }
    if (!file.warning().empty())
    {
        warn(std::string(path) + " " + file.warning() + "; comparing the " +
             std::to_string(file.frames()) + " frames there are");
    }
    return true;
}

// Whether path is a regular file of 0 bytes: a capture made before anything was written to it.
bool isEmptyFile(const char* path)
{
    struct stat info
    {
    };
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

// Why a played file gives nothing to look for in a capture, or empty when it has sound to find.
std::string nothingToFind(const asiohost::WavFile& played, const tComparison& result)
{
    if (played.frames() == 0)
        return "holds no audio (0 frames): there is nothing to look for in the capture";
    if (result.fileSounds)
        return "";
    const std::string length = seconds(played.frames(), played.format().sampleRate);
    const std::string why = ": silence cannot be told apart from nothing arriving, so there is "
                            "nothing to look for in the capture";
    if (result.lowBitsDropped)
        return "holds sound only in the low 8 bits of its samples (" + length +
               "), which the device does not take: it receives silence" + why;
    return "holds silence only (" + length + ")" + why;
}

int compareCommand(int argc, char** argv)
{
    if (argc != 4)
        return refuse("compare takes two files, the PLAYED one and the CAPTURE");
    asiohost::WavFile played;
    asiohost::WavFile capture;
    if (!loadForComparison(argv[2], played))
        return kBadInput;
    const bool emptyCapture = isEmptyFile(argv[3]);
    if (!emptyCapture && !loadForComparison(argv[3], capture))
        return kBadInput;
    const tComparison result =
        compareCapture(played, directOutputs(played.format().channels), capture);
    const std::string nothing = nothingToFind(played, result);
    if (!nothing.empty())
    {
        std::fflush(stdout);
        std::fprintf(stderr, "capturecheck: %s %s\n", argv[2], nothing.c_str());
        return kBadInput;
    }
    if (emptyCapture || result.captureFrames == 0)
    {
        say(std::string("the capture holds no audio (") +
            (emptyCapture ? "an empty file" : "0 frames") + "): nothing was captured");
        say("the device did not receive what was played");
        return kDifferent;
    }
    const std::uint32_t rate = capture.format().sampleRate;
    if (!result.rateMatches)
    {
        say("the capture is at " + std::to_string(rate) + " Hz, the file at " +
            std::to_string(played.format().sampleRate) +
            " Hz: it cannot hold the file as played (the driver host captures each rate in a file "
            "of its own)");
    }
    if (result.unplacedChannels != 0)
    {
        say("the capture has " + std::to_string(capture.format().channels) + " outputs; " +
            std::to_string(result.unplacedChannels) + " channel(s) of the file cannot be in it");
    }
    if (result.lowBitsDropped)
        say("the file's 32-bit samples use their low 8 bits, which the device does not take: "
            "their top 24 bits are compared");
    // What a sample that arrived as it can is called.
    const std::string arrived = result.lowBitsDropped ? "in their top 24 bits" : "bit for bit";
    const auto place = [&](std::uint64_t frame)
    { return "capture frame " + std::to_string(frame) + ", " + seconds(frame, rate); };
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
        const std::string firstNoise =
            output.firstNoiseFrame ? " (the first at " + place(*output.firstNoiseFrame) + ")" : "";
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
                                                  "though nothing was played on it" +
                                                  firstNoise;
        else
        {
            line += "channel " + std::to_string(*output.channel + 1) + ", " +
                    std::to_string(output.matched) + " of " + std::to_string(output.expected) +
                    " frames " + arrived;
            if (output.mismatchFrame)
            {
                line += "; first difference at frame " + std::to_string(*output.mismatchFrame) +
                        " of the file (capture frame " +
                        std::to_string(output.mismatchCaptureFrame) + "): played " +
                        hex24(output.expectedSample) + ", received " + hex24(output.receivedSample);
            }
            else if (output.noiseFrames != 0)
                line += ", but " + std::to_string(output.noiseFrames) +
                        " frames of it came again after its end" + firstNoise;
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
    if (result.wholeAgain != 0)
        say("the whole file came again after it " + std::to_string(result.wholeAgain) +
            " time(s): other sound, no fault");
    if (result.startsWithoutRest != 0)
        say("the file's start came " + std::to_string(result.startsWithoutRest) +
            " other time(s) without the rest of it (a play stopped, broken, or still being "
            "captured): other sound, not compared");
    // Breaks are told where the capture could have held the file: at another rate whatever
    // differs is the rate's doing, not a dropout's.
    if (!result.ok() && result.signalFound && result.rateMatches)
    {
        const tBreaks breaks =
            findBreaks(played, directOutputs(played.format().channels), capture, result);
        say("the signal has " + std::to_string(breaks.breaks) +
            " break(s): " + std::to_string(breaks.inOrder) + " frames arrived in order, " +
            std::to_string(breaks.outOfPlace) + " stale, repeated or silent frames came between, " +
            std::to_string(breaks.missing) + " frames of the file never came (a period the host " +
            "delivered late, an underrun, leaves one such break)");
    }
    if (!result.ok())
        say("the device did not receive what was played");
    else if (result.lowBitsDropped)
        say("the top 24 bits of every sample arrived: the device takes 24 bits, so the file's "
            "low 8 bits cannot");
    else
        say("everything played arrived bit for bit");
    return result.ok() ? kMatched : kDifferent;
}
} // namespace

int main(int argc, char** argv)
{
    // Help is asked for wherever it stands, after a command too, even as an option's value.
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h")
        {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return kMatched;
        }
    }
    if (argc >= 2 && std::string(argv[1]) == "signal")
        return signalCommand(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "compare")
        return compareCommand(argc, argv);
    return refuse(argc < 2 ? std::string("say what to do: signal or compare")
                           : "no command \"" + std::string(argv[1]) + "\": signal or compare");
}
