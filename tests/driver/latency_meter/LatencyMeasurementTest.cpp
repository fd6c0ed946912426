/*
 * Checks how late runs of the meter's timer DPC become recorded microseconds. Each run's lateness
 * is its gap minus the granted resolution, and each one-second window keeps only its worst. A
 * clock coarser than 2 ms drops long gaps. A sixteen-minute gap does not overflow the conversion.
 */
#include "MeterHarness.h"

namespace
{

using meter::MeterTest;

// The gap is 30 ms but a run was due after 1 ms, so 30 - 1 = 29 ms is recorded.
TEST_F(MeterTest, ThirtyMillisecondGapAtOneMillisecondResolutionReads29000)
{
    startOnTick();
    lateRunThenNextWindow(30);

    meter::ReadResult report = read(64);
    ASSERT_EQ(report.status, STATUS_SUCCESS);
    EXPECT_EQ(report.overallMaxUs(), 29000u);
    // A 64-byte buffer holds the 32-byte header and four 8-byte entries; the newest is last.
    ASSERT_EQ(report.count(), 4u);
    EXPECT_EQ(report.entries().back(), 29000u);
}

// One machine limit and gap, with the maximum the meter should record.
struct GapCase
{
    const char* what;
    ULONG finestResolution; // 100 ns units: what the machine can grant at best
    ULONG gapMs;
    uint64_t recordedUs;
};

TEST_F(MeterTest, RunsLaterThanTheGrantedResolutionAreRecordedUnlessTheClockIsCoarse)
{
    // The grant is never finer than the 1 ms the meter asks for. At 5000 (0.5 ms) it gets 1 ms, so
    // 30 ms gives 29000. At 20000 (2 ms), 30 - 2 = 28 ms gives 28000. At 25000 (2.5 ms), 10 - 2.5
    // = 7.5 ms gives 7500, but a 30 ms gap is dropped.
    const std::vector<GapCase> cases = {
        {"on time", 5000, 0, 0},
        {"2 ms gap", 5000, 2, 1000},
        {"12 ms gap, over the recheck threshold", 5000, 12, 11000},
        {"30 ms gap", 5000, 30, 29000},
        {"2 ms clock is still trusted", 20000, 30, 28000},
        {"2.5 ms clock discards a long gap", 25000, 30, 0},
        {"2.5 ms clock keeps a short gap", 25000, 10, 7500},
    };
    for (const GapCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        km::setSupportedTimerResolution(c.finestResolution, km::DEFAULT_TIMER_RESOLUTION);
        // Reset clears the overall maximum, so each case reads only what it recorded itself.
        ASSERT_EQ(control(IOCTL_DPC_LATENCY_RESET).status, STATUS_SUCCESS);
        ASSERT_EQ(control(IOCTL_DPC_LATENCY_START).status, STATUS_SUCCESS);
        // Let the first runs pass, then hold DPCs back right after one.
        clock().runFor(10 * MS);
        // On a tick the meter's timer has just run, so the stall is measured from that run.
        alignToTick();
        if (c.gapMs > 0)
        {
            clock().stallDpcs(c.gapMs * MS);
        }
        // Long enough for the window holding the late run to close.
        clock().runFor(2100 * MS);
        meter::ReadResult report = read(LATENCY_REPORT_MIN_SIZE);
        ASSERT_EQ(report.status, STATUS_SUCCESS);
        EXPECT_EQ(report.overallMaxUs(), c.recordedUs);
        // Stop releases this case's resolution request before the next case changes what the
        // machine can grant.
        ASSERT_EQ(control(IOCTL_DPC_LATENCY_STOP).status, STATUS_SUCCESS);
    }
}

TEST_F(MeterTest, EachWindowRecordsItsWorstRunOnly)
{
    startOnTick();
    // This 4 ms run gives 3000, the entry just before the last.
    lateRunThenNextWindow(4);
    // Two late runs in one window: the worse one counts.
    clock().stallDpcs(9 * MS);
    clock().runFor(100 * MS);
    alignToTick();
    clock().stallDpcs(3 * MS);
    clock().runFor(1500 * MS);

    meter::ReadResult report = read(1024);
    ASSERT_EQ(report.status, STATUS_SUCCESS);
    std::vector<uint64_t> entries = report.entries();
    // A 1024-byte buffer still gets only 20 entries; windows never filled read 0.
    ASSERT_EQ(entries.size(), 20u);
    EXPECT_EQ(entries[18], 3000u);
    // The window with 9 ms and 3 ms runs records 8000, not 2000.
    EXPECT_EQ(entries[19], 8000u);
    EXPECT_EQ(report.overallMaxUs(), 8000u);
}

TEST_F(MeterTest, GapOfSixteenMinutesIsMeasuredWithoutOverflow)
{
    // The gap is 9.6 * 10^9 ticks at 10 MHz, and times 10^9 that exceeds 9.22 * 10^18.
    startOnTick();
    // Counter ticks times 10^9 pass 64 bits after about 15 minutes at 10 MHz.
    const LONGLONG gap = 16 * 60 * km::SECOND_TIME;
    clock().stallDpcs(gap);
    clock().runFor(gap + 10 * MS);
    meter::ReadResult report = read(LATENCY_REPORT_MIN_SIZE);
    ASSERT_EQ(report.status, STATUS_SUCCESS);
    // 960 seconds in microseconds, less the 1 ms resolution.
    EXPECT_EQ(report.overallMaxUs(), 16u * 60 * 1000 * 1000 - 1000);
}

} // namespace
