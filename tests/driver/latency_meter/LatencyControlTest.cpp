/*
 * Checks the meter's control codes on the virtual kernel. Start, reset and stop succeed while
 * nearby function numbers and start's function under another device type are refused, and no code
 * returns bytes. Start requests a 1 ms timer resolution and stop releases it. A stop freezes the
 * history, and a later start keeps it. Suspend stops measuring but keeps the resolution, which
 * only removal gives back.
 */
#include "MeterHarness.h"

namespace
{

using meter::MeterTest;
using meter::ReadResult;

// One control code with its expected status; every case also expects zero bytes returned.
struct CodeCase
{
    const char* what;
    ULONG code;
    NTSTATUS status;
};

TEST_F(MeterTest, MeterTakesItsFourCodesAndLeavesTheRest)
{
    // Stop is sent twice, so a stop on a stopped meter must also succeed.
    const std::vector<CodeCase> cases = {
        {"start", IOCTL_DPC_LATENCY_START, STATUS_SUCCESS},
        {"reset", IOCTL_DPC_LATENCY_RESET, STATUS_SUCCESS},
        {"stop", IOCTL_DPC_LATENCY_STOP, STATUS_SUCCESS},
        {"stop when stopped", IOCTL_DPC_LATENCY_STOP, STATUS_SUCCESS},
        {"function below the meter's", CTL_CODE(0x8089, 0xA10, METHOD_BUFFERED, FILE_ANY_ACCESS),
         STATUS_INVALID_DEVICE_REQUEST},
        {"function above the meter's", CTL_CODE(0x8089, 0xA15, METHOD_BUFFERED, FILE_ANY_ACCESS),
         STATUS_INVALID_DEVICE_REQUEST},
        {"start's function in the streaming family",
         CTL_CODE(0x8087, 0xA11, METHOD_BUFFERED, FILE_ANY_ACCESS), STATUS_INVALID_DEVICE_REQUEST},
    };
    for (const CodeCase& c : cases)
    {
        // A 16-byte output buffer is offered, so a zero byte count shows the handler wrote nothing
        // even though it had room.
        km::IoResult result = control(c.code, 16);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.information, 0u) << c.what;
    }
}

TEST_F(MeterTest, StartAsksForAOneMillisecondClockAndStopGivesItBack)
{
    EXPECT_FALSE(km::driverTimerResolutionRequested());
    ASSERT_EQ(control(IOCTL_DPC_LATENCY_START).status, STATUS_SUCCESS);
    EXPECT_TRUE(km::driverTimerResolutionRequested());
    // Both sides are in the clock's units, so the granted 1 ms resolution equals MS.
    EXPECT_EQ(km::currentTimerResolution(), static_cast<ULONG>(MS));
    // The running flag is byte 2 of the report, readable in the smallest 40-byte buffer.
    EXPECT_EQ(read(LATENCY_REPORT_MIN_SIZE).running(), 1u);

    ASSERT_EQ(control(IOCTL_DPC_LATENCY_STOP).status, STATUS_SUCCESS);
    EXPECT_FALSE(km::driverTimerResolutionRequested());
    EXPECT_EQ(km::currentTimerResolution(), km::DEFAULT_TIMER_RESOLUTION);
    EXPECT_EQ(read(LATENCY_REPORT_MIN_SIZE).running(), 0u);
}

// Late runs of 3 and 5 ms at a 1 ms resolution record 2000 and 4000 us; the five stopped seconds
// must add nothing.
TEST_F(MeterTest, StoppedMeterRecordsNothingAndAStartKeepsWhatWasRecorded)
{
    startOnTick();
    lateRunThenNextWindow(3);
    lateRunThenNextWindow(5);
    ASSERT_EQ(control(IOCTL_DPC_LATENCY_STOP).status, STATUS_SUCCESS);
    // Were the timer still running, these seconds would push empty windows into the history.
    clock().runFor(5000 * MS);

    ASSERT_EQ(control(IOCTL_DPC_LATENCY_START).status, STATUS_SUCCESS);
    // 48 bytes hold the header and the two newest entries, so any empty window pushed while
    // stopped would appear here as a 0.
    ReadResult report = read(48);
    ASSERT_EQ(report.status, STATUS_SUCCESS);
    EXPECT_EQ(report.running(), 1u);
    EXPECT_EQ(report.overallMaxUs(), 4000u);
    EXPECT_EQ(report.entries(), (std::vector<uint64_t>{2000, 4000}));
}

// A 6 ms gap records 5000 us before the suspend.
TEST_F(MeterTest, SuspendStopsTheMeterAndRemovalGivesTheClockBack)
{
    startOnTick();
    lateRunThenNextWindow(6);
    ASSERT_EQ(node().suspend(), STATUS_SUCCESS);
    // The suspend stops the measurement but keeps the resolution it asked for.
    EXPECT_TRUE(km::driverTimerResolutionRequested());
    clock().runFor(3000 * MS);
    ASSERT_EQ(node().resume(), STATUS_SUCCESS);

    ReadResult report = read(64);
    ASSERT_EQ(report.status, STATUS_SUCCESS);
    // Resume does not restart the meter, but the overall maximum from before the suspend survives.
    EXPECT_EQ(report.running(), 0u);
    EXPECT_EQ(report.overallMaxUs(), 5000u);

    // The open handle would keep the device from being removed.
    closeHandle();
    ASSERT_EQ(node().remove(), STATUS_SUCCESS);
    EXPECT_FALSE(km::driverTimerResolutionRequested());
}

} // namespace
