// The output latency the engine reports, against the latency the device model measures: from
// the moment a period was handed to the driver to the microframe its first sample reached the
// device.
#include "StreamingMachine.h"

#include <km/Scheduler.h>

#include <gtest/gtest.h>

#include <cmath>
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

// The reported latency is the longest a sample takes from its period's hand-over to the device's
// converters, beyond the period itself; the model measures up to the microframe the sample
// reached the device, so the converter offset is left out of the comparison. The hand-over
// happens in an in completion, once per USB buffer length, so the measured latency moves by up
// to that length with the phase of the period against the in requests; the arrival is known to
// a microframe.
TEST_P(Latency, ReportedIsTheLongestMeasuredFromHandOverToTheDevice)
{
    const LatencyCase c = GetParam();
    constexpr uint32_t kFrames = 256;
    StreamingMachine machine;
    machine.setRate(c.rate);
    machine.setBufferConfig({BUFFER_PRESET_CUSTOM, kFrames, c.usbBufferMs});
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    const tStreamInfo info = client->streamInfo();
    ASSERT_EQ(info.frames, kFrames);
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    machine.run(1500);

    const tCapture capture = splitCapture(machine.device->recordedFrames(), 4);
    const uint64_t frames = capture.after.size() / 4;
    ASSERT_GT(frames, 4096u);
    // The first sample of every period from the second half second on.
    LONGLONG lowest = 0x7FFFFFFFFFFFFFFF;
    LONGLONG highest = 0;
    for (uint64_t n = (c.rate / 2) / kFrames * kFrames; n + kFrames < frames; n += kFrames)
    {
        const std::optional<LONGLONG> written = client->writeTimeOf(n);
        const std::optional<LONGLONG> arrived =
            machine.timed->arrivalOf(capture.leadingSilence + n);
        ASSERT_TRUE(written && arrived);
        lowest = std::min(lowest, *arrived - *written);
        highest = std::max(highest, *arrived - *written);
    }
    const double toFrames = c.rate / 1e7;
    const double microframe = c.rate / 8000.0;
    const double converter = (converterOffsetMicroseconds(c.rate) * double(c.rate) + 500) / 1e6;
    const double reportedToDevice = info.frames + info.outputLatency - std::floor(converter);
    std::printf("LATENCY %u Hz %u ms: reported %u + %u frames (%.0f to the device), measured %.1f "
                "to %.1f frames\n",
                c.rate, c.usbBufferMs, info.frames, info.outputLatency, reportedToDevice,
                lowest * toFrames, highest * toFrames);
    EXPECT_NEAR(highest * toFrames, reportedToDevice, 2 * microframe);
    EXPECT_GE(lowest * toFrames, highest * toFrames - c.usbBufferMs * c.rate / 1000.0 - microframe);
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
