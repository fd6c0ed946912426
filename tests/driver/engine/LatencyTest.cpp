// The output latency the engine reports, against the latency the device model measures: from
// the moment a period was handed to the driver to the microframe its first sample reached the
// device.
#include "StreamingMachine.h"

#include <km/Scheduler.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace
{

using namespace streaming;

struct LatencyCase
{
    uint32_t rate;
    uint32_t usbBufferMs;
};

class Latency : public ::testing::TestWithParam<LatencyCase>
{
};

TEST_P(Latency, IsSteadyAndNeverBelowTheReportedUsbPath)
{
    const LatencyCase c = GetParam();
    StreamingMachine machine;
    machine.setRate(c.rate);
    machine.setBufferConfig({BUFFER_PRESET_CUSTOM, 256, c.usbBufferMs});
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    const tStreamInfo info = client->streamInfo();
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    machine.run(1500);

    const tCapture capture = splitCapture(machine.device->recordedFrames(), 4);
    const uint64_t frames = capture.after.size() / 4;
    ASSERT_GT(frames, 4096u);
    // The first sample of every period from the second half second on.
    LONGLONG lowest = 0x7FFFFFFFFFFFFFFF;
    LONGLONG highest = 0;
    for (uint64_t n = c.rate / 2; n + 256 < frames; n += 256)
    {
        const std::optional<LONGLONG> written = client->writeTimeOf(n);
        const std::optional<LONGLONG> arrived =
            machine.timed->arrivalOf(capture.leadingSilence + n);
        ASSERT_TRUE(written && arrived);
        lowest = std::min(lowest, *arrived - *written);
        highest = std::max(highest, *arrived - *written);
    }
    const double toFrames = c.rate / 1e7;
    std::printf("LATENCY %u Hz %u ms: reported %u frames, measured %.1f to %.1f frames\n", c.rate,
                c.usbBufferMs, info.outputLatency, lowest * toFrames, highest * toFrames);
    // The reported latency less the converter offset is the USB path every sample takes.
    const double usbPath =
        info.outputLatency - (converterOffsetMicroseconds(c.rate) * c.rate + 500) / 1e6;
    EXPECT_GE(lowest * toFrames, usbPath);
    // A steady stream: the hand-off's phase moves the latency by at most one in request.
    EXPECT_LE((highest - lowest) * toFrames, (c.usbBufferMs + 1) * c.rate / 1000.0);
    client->close();
}

INSTANTIATE_TEST_SUITE_P(RatesAndLengths, Latency,
                         ::testing::Values(LatencyCase{44100, 1}, LatencyCase{44100, 2},
                                           LatencyCase{44100, 3}, LatencyCase{44100, 4},
                                           LatencyCase{48000, 1}, LatencyCase{48000, 2},
                                           LatencyCase{48000, 3}, LatencyCase{48000, 4},
                                           LatencyCase{88200, 1}, LatencyCase{88200, 2},
                                           LatencyCase{88200, 3}, LatencyCase{88200, 4},
                                           LatencyCase{96000, 1}, LatencyCase{96000, 2},
                                           LatencyCase{96000, 3}, LatencyCase{96000, 4}));

} // namespace
