// The driver host's closing summary: each channel's sequence check is told only for a channel
// that carried the device's sequence signal; each file of the capture is named with its rate and
// length, or as holding no audio; what the driver counted is said.
#include "HostSummary.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// rfind with position 0 tests for a prefix, so only lines beginning with "  channel " are kept.
std::vector<std::string> channelLines(const tHostReport& report)
{
    std::vector<std::string> lines = summaryLines(report);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line)
                               { return line.rfind("  channel ", 0) != 0; }),
                lines.end());
    return lines;
}

// Channels are numbered from 1 in the order of report.channels. The channel that never received
// anything produces no line at all. The invalid count of channel 1 (2) does not appear in its
// line.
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
    // sequence becomes channel 1, otherSignal channel 2, unrelated channel 3 and unused channel 4.
    report.channels = {sequence, otherSignal, unrelated, unused};

    EXPECT_EQ(channelLines(report),
              (std::vector<std::string>{
                  "  channel 1: 100 silent, 895 in sequence, 3 jumps, 1 dropouts",
                  "  channel 2: 100 silent, not the sequence signal",
                  "  channel 3: 100 silent, not the sequence signal",
              }));
}

// Keeps the summary lines that begin with text, in their original order.
std::vector<std::string> linesStartingWith(const tHostReport& report, const std::string& text)
{
    std::vector<std::string> lines = summaryLines(report);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.rfind(text, 0) != 0; }),
                lines.end());
    return lines;
}

// Each capture state is built from the one before it. streamed copies unstreamed, twoRates adds
// the second file, and secondFailed marks the two-file capture as failed. The expected lines show
// that failed then applies to the last file.
TEST(HostSummary, NamesEachFileOfTheCaptureWithItsRateAndLength)
{
    struct tCase
    {
        const char* what;
        QX::SIM::tCaptureStatus capture;
        std::vector<std::string> lines;
    };
    const QX::SIM::tCaptureFile first{"/tmp/out.wav", 44100, 441000};
    const QX::SIM::tCaptureFile second{"/tmp/out-2-48000Hz.wav", 48000, 96000};
    QX::SIM::tCaptureStatus unstreamed;
    unstreamed.path = first.path;
    // One file with zero frames and streamed still false is reported as holding no audio.
    unstreamed.files = {{first.path, 44100, 0}};
    QX::SIM::tCaptureStatus refused;
    refused.path = first.path;
    // A failed capture with no files names its path in a single "writing ... failed" line.
    refused.failed = true;
    QX::SIM::tCaptureStatus streamed = unstreamed;
    streamed.streamed = true;
    streamed.files = {first};
    QX::SIM::tCaptureStatus twoRates = streamed;
    twoRates.files = {first, second};
    QX::SIM::tCaptureStatus secondFailed = twoRates;
    secondFailed.failed = true;
    const tCase cases[] = {
        {"none asked for", {}, {}},
        {"never streamed into",
         unstreamed,
         {"  capture: /tmp/out.wav: no audio (the device did not stream while it was asked "
          "for)"}},
        {"refused at its start", refused, {"  capture: writing /tmp/out.wav failed"}},
        {"streamed into",
         streamed,
         {"  capture: /tmp/out.wav: 44100 Hz, 441000 frames (10.000 s)"}},
        {"over a rate change",
         twoRates,
         {"  capture: /tmp/out.wav: 44100 Hz, 441000 frames (10.000 s)",
          "  capture: /tmp/out-2-48000Hz.wav: 48000 Hz, 96000 frames (2.000 s)"}},
        {"the second file failed",
         secondFailed,
         {"  capture: /tmp/out.wav: 44100 Hz, 441000 frames (10.000 s)",
          "  capture: writing /tmp/out-2-48000Hz.wav failed"}},
    };
    // Each case gets a fresh report, so only the capture differs; c.what names the case that
    // fails.
    for (const tCase& c : cases)
    {
        tHostReport report;
        report.capture = c.capture;
        EXPECT_EQ(linesStartingWith(report, "  capture"), c.lines) << c.what;
    }
    // Index 1 describes the switch to the second file, and the first file keeps its 10.000 s at
    // 44100 Hz.
    EXPECT_EQ(captureFileLine(twoRates, 1),
              "the device's rate changed from 44100 Hz to 48000 Hz: capturing to "
              "/tmp/out-2-48000Hz.wav from now on, as a WAV file holds one rate (/tmp/out.wav "
              "keeps its 10.000 s at 44100 Hz)");
}

TEST(HostSummary, SaysWhatTheDriverCountedOrThatNothingWasRead)
{
    tHostReport report;
    // A default report has driver.read false, giving the "not read" line and no counter lines.
    EXPECT_EQ(
        linesStartingWith(report, "  driver counters: "),
        std::vector<std::string>{"  driver counters: not read (no audio interface answered)"});
    EXPECT_TRUE(linesStartingWith(report, "  buffer underruns: ").empty());
    report.driver.read = true;
    report.driver.underruns = 19;
    report.driver.ioErrors = 2;
    report.driver.dataErrors = 1;
    // Once driver.read is true, the "not read" line goes and each counter gets a line of its own.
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
    // An empty outstandingPool counts as balanced and as a clean end.
    EXPECT_TRUE(driverEndedClean(report));
    const std::vector<std::string> balanced = summaryLines(report);
    EXPECT_NE(std::find(balanced.begin(), balanced.end(), "  pool: balanced"), balanced.end());

    // One tag with usage still outstanding makes the end unclean and replaces the balanced line
    // with one for that tag: 2 blocks, 128 bytes.
    report.outstandingPool[km::makePoolTag("QXKC")] = km::PoolUsage{2, 128, 2, 0};
    EXPECT_FALSE(driverEndedClean(report));
    const std::vector<std::string> leaked = summaryLines(report);
    EXPECT_EQ(std::find(leaked.begin(), leaked.end(), "  pool: balanced"), leaked.end());
    EXPECT_NE(std::find(leaked.begin(), leaked.end(),
                        "  pool: tag 'QXKC' still holds 2 block(s), 128 bytes"),
              leaked.end());
}
} // namespace
