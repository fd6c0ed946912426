// The driver host's closing summary: each channel's sequence check is told only for a channel
// that carried the device's sequence signal.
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
