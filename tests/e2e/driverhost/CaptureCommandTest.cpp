// The capture command and the capture's files: a path that cannot be written (or is no regular
// file) is said at once, in one line, and the capture under way goes on; the file a capture begins
// with is made at once, and every rate the device streams at has a file of its own, named when it
// begins and in the summary.
#include "DriverHostE2E.h"

#include <sim/SequenceSignal.h>
#include <sim/WavWriter.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace hoste2e
{
namespace
{
class CaptureCommandTest : public DriverHostE2E
{
protected:
    void stream()
    {
        hosttest::ChildProcess client;
        ASSERT_TRUE(startStreamer(client, {"periods", "20"}));
        EXPECT_TRUE(client.waitForLine("client: streamed")) << client.output();
        EXPECT_EQ(client.waitExit(), 0);
    }

    // The lines the host said that begin with text.
    std::vector<std::string> said(const std::string& text)
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_host.process().lines())
        {
            if (line.rfind("driverhost: " + text, 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }
};

// A path the capture cannot be written to, and why the host says it cannot. A capture is a WAV
// file written again from its start as it grows, so only a regular file will do; a pipe with no
// reader must not hold the host up.
struct tUnwritablePath
{
    const char* name;
    std::string path;                         // "{dir}" stands for the host's folder
    void (*prepare)(const std::string& path); // makes what is at the path, if anything
    std::string why;
};

void PrintTo(const tUnwritablePath& c, std::ostream* out)
{
    *out << c.name;
}

class UnwritableCaptureTest : public CaptureCommandTest,
                              public ::testing::WithParamInterface<tUnwritablePath>
{
};

const std::string kNotRegular = ", not a regular file";

TEST_P(UnwritableCaptureTest, FailsAtTheCommandAndTheHostCarriesOn)
{
    const tUnwritablePath& c = GetParam();
    std::string path = c.path;
    if (path.rfind("{dir}", 0) == 0)
        path.replace(0, 5, m_host.folder());
    if (c.prepare != nullptr)
    {
        c.prepare(path);
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(m_host.command("capture " + path, "driverhost: capturing to "))
        << m_host.process().output();
    // Said before any stream could have found it out, with the capture that goes on.
    EXPECT_EQ(said("capturing to"),
              std::vector<std::string>{"driverhost: capturing to '" + path + "' failed: " + c.why +
                                       "; still capturing to " + capturePath()});
    // The host still takes commands, and the run ends failed; the capture is the one that went on.
    ASSERT_TRUE(m_host.command("unplug", "driverhost: unplugged")) << m_host.process().output();
    m_client.disconnect();
    EXPECT_EQ(m_host.quit(), 1) << m_host.process().output();
    EXPECT_EQ(summaryLines("capture: "),
              std::vector<std::string>{capturePath() +
                                       ": no audio (the device did not stream while it was asked "
                                       "for)"});
    // The summary says why the run failed.
    EXPECT_EQ(summaryLines("capture commands that failed: "),
              std::vector<std::string>{"1 (each said when it was given)"});
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnwritableCaptureTest,
    ::testing::Values(tUnwritablePath{"NoSuchFolder", "{dir}/no such folder/capture.wav", nullptr,
                                      "No such file or directory"},
                      tUnwritablePath{"Folder", "{dir}/folder",
                                      [](const std::string& path)
                                      { ASSERT_TRUE(std::filesystem::create_directory(path)); },
                                      "it is a folder" + kNotRegular},
                      tUnwritablePath{"Fifo", "{dir}/fifo",
                                      [](const std::string& path)
                                      { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                                      "it is a pipe (FIFO)" + kNotRegular},
                      tUnwritablePath{"CharacterDevice", "/dev/null", nullptr,
                                      "it is a character device" + kNotRegular}),
    [](const ::testing::TestParamInfo<tUnwritablePath>& info)
    { return std::string(info.param.name); });

// A capture's cases, each a few steps taken in turn against a host started with --capture: the
// file is a valid WAV of 0 frames as soon as the capture begins, whatever was there; each rate
// the device streams at has a file of its own beside the first, named when it begins and in the
// summary; and a capture path that is refused leaves the running capture as it is.
struct tCaptureStep
{
    enum class eKind
    {
        Stream,  // a client plays the sequence signal at a rate
        Capture, // the capture command with a path that can be written
        Refused, // the capture command with a path that cannot (a folder when it ends in '/')
    } kind;
    int rate = 0;       // Stream: 0 the device's rate at the start, 1 another
    std::string path;   // Capture, Refused: "{dir}" stands for the host's folder
    bool stale = false; // Capture: an earlier run's capture is at the path
};

// A file of the capture under way at the end, in the order its files began.
struct tCapturedFile
{
    std::string name; // in the host's folder; "{first}" and "{second}" stand for the rates
    int rate;         // 0 the first rate, 1 the other; -1 when the device never streamed into it
};

struct tCaptureCase
{
    const char* name;
    bool staleAtStart; // an earlier run's capture is at the --capture path
    std::vector<tCaptureStep> steps;
    std::vector<tCapturedFile> files;
    int exitStatus;
};

void PrintTo(const tCaptureCase& c, std::ostream* out)
{
    *out << c.name;
}

// An earlier run's capture: a valid WAV file holding the sequence signal, which a comparison
// would take for this run's if it were left.
void writeStaleCapture(const std::string& path)
{
    QX::SIM::WavWriter stale;
    ASSERT_TRUE(stale.open(path, 96000, 4));
    for (std::uint64_t frame = 0; frame < 1000; ++frame)
    {
        std::int32_t samples[4];
        for (std::uint32_t ch = 0; ch < 4; ++ch)
            samples[ch] = QX::SIM::sequenceSample(ch, frame);
        ASSERT_TRUE(stale.write(samples));
    }
    ASSERT_TRUE(stale.close());
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

class CaptureCaseTest : public CaptureCommandTest,
                        public ::testing::WithParamInterface<tCaptureCase>
{
protected:
    void SetUp() override
    {
        if (GetParam().staleAtStart)
        {
            writeStaleCapture(capturePath());
            ASSERT_FALSE(HasFatalFailure());
        }
        CaptureCommandTest::SetUp();
    }

    std::string inFolder(const std::string& path) const
    {
        return replaced(path, "{dir}", m_host.folder());
    }

    // The file at path is a WAV file of the device's outputs holding nothing.
    void expectEmptyCapture(const std::string& path)
    {
        const std::optional<tCapture> capture = readCapture(path);
        ASSERT_TRUE(capture) << path << "\n" << m_host.process().output();
        EXPECT_EQ(capture->channels, 4u) << path;
        EXPECT_EQ(capture->bits, 24u) << path;
        EXPECT_TRUE(capture->samples.empty()) << path;
    }

    // The lines the host said while it ran (not in its summary) that hold text.
    std::size_t runLinesWith(const std::string& text)
    {
        std::size_t count = 0;
        for (const std::string& line : m_host.process().lines())
        {
            if (line.rfind("driverhost:   ", 0) != 0 && line.find(text) != std::string::npos)
                ++count;
        }
        return count;
    }
};

TEST_P(CaptureCaseTest, KeepsWhatTheDeviceReceivedInFilesOfThisRunOnly)
{
    const tCaptureCase& c = GetParam();
    // Before any stream: whatever was at the path is gone, and a WAV file of nothing is there.
    expectEmptyCapture(capturePath());
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(useLargestBuffer());
    ASSERT_TRUE(m_client.updateStreamInfo());
    const std::uint32_t first = m_client.getCachedStreamInfo().sampleRate;
    const std::uint32_t rates[] = {first, first == 48000 ? 44100u : 48000u};
    std::uint32_t rate = first;
    bool late = false;
    std::vector<std::string> refused;
    for (const tCaptureStep& step : c.steps)
    {
        const std::string path = inFolder(step.path);
        if (step.kind == tCaptureStep::eKind::Stream)
        {
            if (rates[step.rate] != rate)
            {
                ASSERT_TRUE(m_client.setSampleRate(rates[step.rate]));
                rate = rates[step.rate];
            }
            hosttest::ChildProcess client;
            ASSERT_TRUE(startStreamer(client, {"periods", "20"}));
            const std::optional<std::string> done = client.waitForLine("client: streamed");
            ASSERT_TRUE(done) << client.output();
            EXPECT_EQ(client.waitExit(), 0);
            // "... N periods, F frames, U underruns": a late period breaks the signal.
            late = late || std::stoull(done->substr(done->rfind(", ") + 2)) != 0;
        }
        else if (step.kind == tCaptureStep::eKind::Capture)
        {
            if (step.stale)
            {
                writeStaleCapture(path);
                ASSERT_FALSE(HasFatalFailure());
            }
            ASSERT_TRUE(m_host.command("capture " + path, "driverhost: capturing to " + path))
                << m_host.process().output();
            expectEmptyCapture(path);
        }
        else
        {
            if (path.back() == '/')
            {
                ASSERT_TRUE(std::filesystem::create_directory(path));
            }
            const std::optional<std::string> said = [&]
            {
                m_host.process().writeLine("capture " + path);
                return m_host.process().waitForLine("driverhost: capturing to '" + path + "'");
            }();
            ASSERT_TRUE(said) << m_host.process().output();
            // Refused, and the capture under way goes on.
            EXPECT_NE(said->find("' failed: "), std::string::npos) << *said;
            const std::string goesOn = "; still capturing to " + capturePath();
            EXPECT_EQ(said->substr(said->size() - std::min(said->size(), goesOn.size())), goesOn)
                << *said;
            refused.push_back(path);
        }
    }
    m_client.disconnect();
    EXPECT_EQ(m_host.quit(), c.exitStatus) << m_host.process().output();

    // A refused path is said once, when it is refused.
    for (const std::string& path : refused)
        EXPECT_EQ(runLinesWith(path), 1u) << path << "\n" << m_host.process().output();

    const std::vector<std::string> summary = summaryLines("capture: ");
    ASSERT_EQ(summary.size(), c.files.size()) << m_host.process().output();
    std::uint64_t captured = 0;
    for (std::size_t i = 0; i < c.files.size(); ++i)
    {
        const tCapturedFile& file = c.files[i];
        const std::string path = m_host.folder() + "/" +
                                 replaced(replaced(file.name, "{first}", std::to_string(rates[0])),
                                          "{second}", std::to_string(rates[1]));
        SCOPED_TRACE(path);
        if (file.rate < 0)
        {
            expectEmptyCapture(path);
            EXPECT_EQ(summary[i].rfind(path + ": no audio", 0), 0u) << summary[i];
            continue;
        }
        const std::optional<tCapture> capture = readCapture(path);
        ASSERT_TRUE(capture) << m_host.process().output();
        EXPECT_EQ(capture->rate, rates[file.rate]);
        // The stream at that rate, whole: its signal from its first frame, silence around it.
        const tSequenceRun run = findSequence(*capture);
        EXPECT_GT(run.length, 0u);
        if (!late)
        {
            EXPECT_EQ(run.faults, 0u) << "run of " << run.length << " from " << run.start;
        }
        captured += run.frames;
        // Named in the summary with its rate and length, and, after the first, when it began.
        EXPECT_EQ(summary[i].rfind(path + ": " + std::to_string(rates[file.rate]) + " Hz, " +
                                       std::to_string(run.frames) + " frames",
                                   0),
                  0u)
            << summary[i];
        if (i > 0)
        {
            EXPECT_EQ(runLinesWith("capturing to " + path), 1u) << m_host.process().output();
        }
    }
    // Nothing the device received is lost.
    EXPECT_EQ(summaryLines("frames per channel: "),
              std::vector<std::string>{std::to_string(captured)});
}

using eStep = tCaptureStep::eKind;
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureCaseTest,
    ::testing::Values(
        tCaptureCase{"AnEarlierCaptureIsReplacedAtTheStartAndNothingPlayedLeavesNoAudio",
                     true,
                     {},
                     {{"capture.wav", -1}},
                     0},
        tCaptureCase{"AnEarlierCaptureIsReplacedAtTheCommand",
                     false,
                     {{eStep::Capture, 0, "{dir}/stale.wav", true}},
                     {{"stale.wav", -1}},
                     0},
        tCaptureCase{"EachRateHasAFileOfItsOwn",
                     true,
                     {{eStep::Stream, 0, ""}, {eStep::Stream, 1, ""}},
                     {{"capture.wav", 0}, {"capture-2-{second}Hz.wav", 1}},
                     0},
        tCaptureCase{
            "ARateThatComesBackHasANewFile",
            false,
            {{eStep::Stream, 0, ""}, {eStep::Stream, 1, ""}, {eStep::Stream, 0, ""}},
            {{"capture.wav", 0}, {"capture-2-{second}Hz.wav", 1}, {"capture-3-{first}Hz.wav", 0}},
            0},
        tCaptureCase{"TheFirstStreamAtAnotherRateIsTheFirstFilesRate",
                     false,
                     {{eStep::Stream, 1, ""}},
                     {{"capture.wav", 1}},
                     0},
        tCaptureCase{"ARefusedPathLeavesTheCaptureRunning",
                     false,
                     {{eStep::Refused, 0, "{dir}/out/"}, {eStep::Stream, 0, ""}},
                     {{"capture.wav", 0}},
                     1},
        tCaptureCase{"EachRefusedPathIsSaidOnce",
                     false,
                     {{eStep::Refused, 0, "{dir}/out/"},
                      {eStep::Refused, 0, "{dir}/no such folder/x.wav"},
                      {eStep::Stream, 0, ""}},
                     {{"capture.wav", 0}},
                     1}),
    [](const ::testing::TestParamInfo<tCaptureCase>& info)
    { return std::string(info.param.name); });
} // namespace
} // namespace hoste2e
