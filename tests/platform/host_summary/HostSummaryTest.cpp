// The driver host's closing summary: each channel's sequence check is told only for a channel
// that carried the device's sequence signal; the capture is named only when it was written, with
// a start-over at a rate change; what the driver counted is said.
#include "HostSummary.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
std::vector<std::string> channelLines(const tHostReport& report)
{
    std::vector<std::string> lines = summaryLines(report);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line)
                               { return line.rfind("  channel ", 0) != 0; }),
                lines.end());
    return lines;
}

TEST(HostSummary, ChannelsTellTheirSequenceCheckOnlyWhenTheyCarriedTheSequence)
{
    tHostReport report;
    QX::SIM::tSequenceCounts sequence;
    sequence.samples = 1000;
    sequence.silent = 100;
    sequence.matched = 895;
    sequence.jumps = 3;
    sequence.invalid = 2;
    sequence.dropouts = 1;
    QX::SIM::tSequenceCounts otherSignal; // a file played by a host
    otherSignal.samples = 1000;
    otherSignal.silent = 100;
    otherSignal.matched = 1;
    otherSignal.jumps = 899;
    QX::SIM::tSequenceCounts unrelated; // samples of no channel's sequence at all
    unrelated.samples = 1000;
    unrelated.silent = 100;
    unrelated.invalid = 900;
    QX::SIM::tSequenceCounts unused; // never received anything
    report.channels = {sequence, otherSignal, unrelated, unused};

    EXPECT_EQ(channelLines(report),
              (std::vector<std::string>{
                  "  channel 1: 100 silent, 895 in sequence, 3 jumps, 1 dropouts",
                  "  channel 2: 100 silent, not the sequence signal",
                  "  channel 3: 100 silent, not the sequence signal",
              }));
}

std::vector<std::string> linesStartingWith(const tHostReport& report, const std::string& text)
{
    std::vector<std::string> lines = summaryLines(report);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.rfind(text, 0) != 0; }),
                lines.end());
    return lines;
}

TEST(HostSummary, NamesAFileAsTheCaptureOnlyWhenTheDeviceStreamedIntoIt)
{
    struct tCase
    {
        const char* what;
        QX::SIM::tCaptureStatus capture;
        std::vector<std::string> lines;
    };
    QX::SIM::tCaptureStatus written;
    written.path = "/tmp/out.wav";
    written.written = true;
    written.rate = 48000;
    written.frames = 96000;
    QX::SIM::tCaptureStatus restarted = written;
    restarted.restarts = 1;
    restarted.droppedRate = 44100;
    restarted.droppedFrames = 441000;
    QX::SIM::tCaptureStatus unwritten;
    unwritten.path = "/tmp/out.wav";
    QX::SIM::tCaptureStatus failed = unwritten;
    failed.failed = true;
    const tCase cases[] = {
        {"none asked for", {}, {}},
        {"written", written, {"  capture: /tmp/out.wav"}},
        {"never streamed into",
         unwritten,
         {"  capture: nothing written to /tmp/out.wav (the device did not stream while it was "
          "asked for)"}},
        {"failed", failed, {"  capture: writing /tmp/out.wav failed"}},
        {"started over at a rate change",
         restarted,
         {"  capture: /tmp/out.wav",
          "  capture started over 1 time(s): the device's rate changed from 44100 Hz to 48000 Hz: "
          "the capture /tmp/out.wav started over at 48000 Hz, as a WAV file holds one rate, and "
          "the 10.000 s it held at 44100 Hz are gone"}},
    };
    for (const tCase& c : cases)
    {
        tHostReport report;
        report.capture = c.capture;
        EXPECT_EQ(linesStartingWith(report, "  capture"), c.lines) << c.what;
    }
}

TEST(HostSummary, SaysWhatTheDriverCountedOrThatNothingWasRead)
{
    tHostReport report;
    EXPECT_EQ(
        linesStartingWith(report, "  driver counters: "),
        std::vector<std::string>{"  driver counters: not read (no audio interface answered)"});
    EXPECT_TRUE(linesStartingWith(report, "  buffer underruns: ").empty());
    report.driver.read = true;
    report.driver.underruns = 19;
    report.driver.ioErrors = 2;
    report.driver.dataErrors = 1;
    EXPECT_TRUE(linesStartingWith(report, "  driver counters: ").empty());
    EXPECT_EQ(linesStartingWith(report, "  buffer underruns: "),
              std::vector<std::string>{"  buffer underruns: 19"});
    EXPECT_EQ(linesStartingWith(report, "  USB I/O errors: "),
              std::vector<std::string>{"  USB I/O errors: 2"});
    EXPECT_EQ(linesStartingWith(report, "  USB data errors: "),
              std::vector<std::string>{"  USB data errors: 1"});
}

TEST(HostSummary, SaysWhetherThePoolIsBalanced)
{
    tHostReport report;
    EXPECT_TRUE(driverEndedClean(report));
    const std::vector<std::string> balanced = summaryLines(report);
    EXPECT_NE(std::find(balanced.begin(), balanced.end(), "  pool: balanced"), balanced.end());

    report.outstandingPool[km::makePoolTag("QXKC")] = km::PoolUsage{2, 128, 2, 0};
    EXPECT_FALSE(driverEndedClean(report));
    const std::vector<std::string> leaked = summaryLines(report);
    EXPECT_EQ(std::find(leaked.begin(), leaked.end(), "  pool: balanced"), leaked.end());
    EXPECT_NE(std::find(leaked.begin(), leaked.end(),
                        "  pool: tag 'QXKC' still holds 2 block(s), 128 bytes"),
              leaked.end());
}
} // namespace
