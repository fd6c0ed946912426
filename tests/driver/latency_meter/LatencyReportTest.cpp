#include "MeterHarness.h"

#include <algorithm>

namespace
{

using meter::MeterTest;
using meter::ReadResult;

// Three windows with late runs of 3, 5 and 7 ms: their maxima are 2000, 4000 and 6000 us.
class LatencyReportTest : public MeterTest
{
protected:
    void SetUp() override
    {
        MeterTest::SetUp();
        startOnTick();
        for (ULONG gapMs : {3u, 5u, 7u})
        {
            lateRunThenNextWindow(gapMs);
        }
    }

    // The most recent count per-second maxima, oldest first, as a reader expects them:
    // entries the meter has not filled yet read 0.
    static std::vector<uint64_t> mostRecent(uint32_t count)
    {
        std::vector<uint64_t> all(LATENCY_REPORT_MAX_SECONDS, 0);
        const std::vector<uint64_t> recorded = {2000, 4000, 6000};
        std::copy(recorded.begin(), recorded.end(), all.end() - recorded.size());
        return std::vector<uint64_t>(all.end() - count, all.end());
    }

    static void expectHeader(const ReadResult& report, uint8_t running, uint64_t overallMaxUs)
    {
        EXPECT_EQ(report.version(), 1u);
        EXPECT_EQ(report.running(), running);
        EXPECT_EQ(report.at<uint8_t>(3), 0u);
        EXPECT_EQ(report.overallMaxUs(), overallMaxUs);
        for (size_t offset = 12; offset < 28; ++offset)
        {
            EXPECT_EQ(report.at<uint8_t>(offset), 0u) << "offset " << offset;
        }
    }
};

struct LayoutCase
{
    ULONG outputLength;
    ULONG_PTR returned;
    uint32_t count;
};

TEST_F(LatencyReportTest, ShortExactAndLongBuffersWhileRunning)
{
    const std::vector<LayoutCase> cases = {
        {40, 40, 1},     // the smallest buffer holds the most recent maximum
        {47, 40, 1},     // part of an entry is not filled
        {48, 48, 2},     //
        {64, 64, 4},     //
        {192, 192, 20},  // exactly every entry
        {1024, 192, 20}, // longer than the report
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.outputLength << "-byte buffer");
        ReadResult report = read(c.outputLength);
        ASSERT_EQ(report.status, STATUS_SUCCESS);
        EXPECT_EQ(report.information, c.returned);
        expectHeader(report, 1, 6000);
        ASSERT_EQ(report.count(), c.count);
        EXPECT_EQ(report.entries(), mostRecent(c.count));
        for (size_t offset = c.returned; offset < c.outputLength; ++offset)
        {
            ASSERT_EQ(report.bytes[offset], 0xEE) << "byte " << offset << " was written";
        }
    }
}

TEST_F(LatencyReportTest, BufferBelowFortyBytesIsTooSmall)
{
    for (ULONG length : {0u, 8u, 32u, 39u})
    {
        ReadResult report = read(length);
        EXPECT_EQ(report.status, STATUS_BUFFER_TOO_SMALL) << length;
        EXPECT_EQ(report.information, 0u) << length;
    }
}

TEST_F(LatencyReportTest, StoppedMeterReportsFortyBytesWithTheLastOverallMaximum)
{
    ASSERT_EQ(control(IOCTL_DPC_LATENCY_STOP).status, STATUS_SUCCESS);
    for (ULONG length : {40u, 64u, 1024u})
    {
        SCOPED_TRACE(testing::Message() << length << "-byte buffer");
        ReadResult report = read(length);
        ASSERT_EQ(report.status, STATUS_SUCCESS);
        EXPECT_EQ(report.information, LATENCY_REPORT_MIN_SIZE);
        expectHeader(report, 0, 6000);
        EXPECT_EQ(report.count(), 0u);
        EXPECT_EQ(report.at<uint64_t>(32), 0u);
    }
}

TEST_F(LatencyReportTest, ResetClearsOnlyTheOverallMaximumAndTheNextWindowRefillsIt)
{
    // A late run in the open window, then the reset.
    clock().stallDpcs(4 * MS);
    clock().runFor(20 * MS);
    ASSERT_EQ(control(IOCTL_DPC_LATENCY_RESET).status, STATUS_SUCCESS);

    ReadResult afterReset = read(64);
    ASSERT_EQ(afterReset.status, STATUS_SUCCESS);
    expectHeader(afterReset, 1, 0);
    EXPECT_EQ(afterReset.entries(), mostRecent(4));

    // The window the reset fell into still closes with its own maximum.
    clock().runFor(1000 * MS);
    ReadResult refilled = read(64);
    EXPECT_EQ(refilled.overallMaxUs(), 3000u);
    EXPECT_EQ(refilled.entries(), (std::vector<uint64_t>{2000, 4000, 6000, 3000}));
}

TEST_F(LatencyReportTest, MostRecentTwentyStayInOrderWhenTheHistoryWrapsAround)
{
    // Sixty-six more windows, each with its own late run, take the ring of 64 round.
    std::vector<uint64_t> recorded = {2000, 4000, 6000};
    for (ULONG window = 0; window < 66; ++window)
    {
        ULONG gapMs = 2 + window % 17;
        lateRunThenNextWindow(gapMs);
        recorded.push_back((gapMs - 1) * 1000);
    }
    ReadResult report = read(1024);
    ASSERT_EQ(report.status, STATUS_SUCCESS);
    EXPECT_EQ(report.entries(), std::vector<uint64_t>(recorded.end() - 20, recorded.end()));
    EXPECT_EQ(report.overallMaxUs(), 17000u);
}

} // namespace
