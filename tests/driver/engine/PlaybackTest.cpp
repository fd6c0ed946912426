// A client plays a distinct ramp on each channel, one period each time its period event fires;
// the device model judges what arrives.
#include "StreamingMachine.h"

#include <sim/SequenceSignal.h>

#include <gtest/gtest.h>

namespace
{

using namespace streaming;

struct PlaybackCase
{
    uint32_t rate;
    uint32_t usbBufferMs;
    double driftPpm;
};

class Playback : public ::testing::TestWithParam<PlaybackCase>
{
};

TEST_P(Playback, TheDeviceReceivesExactlyTheClientsSamplesAfterTheSettlingSilence)
{
    const PlaybackCase c = GetParam();
    StreamingMachine machine({c.driftPpm});
    machine.setRate(c.rate);
    machine.setBufferConfig({BUFFER_PRESET_CUSTOM, 256, c.usbBufferMs});
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    ASSERT_EQ(client->map(), STATUS_SUCCESS);
    machine.run(2000);

    const QX::SIM::tOutputStats out = machine.device->outputStats();
    EXPECT_EQ(out.gaps, 0u);
    EXPECT_EQ(out.markerErrors, 0u);
    EXPECT_EQ(out.misalignedPackets, 0u);
    EXPECT_EQ(out.oversizePackets, 0u);
    EXPECT_EQ(out.emptyPackets, 0u);

    const tCapture capture = splitCapture(machine.device->recordedFrames(), 4);
    // The first 32 in requests are answered with silence; then come the out ring's two
    // milliseconds of silence and the period in the slot the client had not written yet.
    const uint64_t settling = 32ull * c.usbBufferMs * c.rate / 1000;
    EXPECT_GE(capture.leadingSilence, settling);
    EXPECT_LE(capture.leadingSilence,
              settling + c.usbBufferMs * c.rate / 1000 + framesOfMilliseconds(c.rate, 2) + 256);
    const uint64_t frames = capture.after.size() / 4;
    ASSERT_GT(frames, uint64_t{c.rate}); // more than a second of the client's audio
    uint64_t mismatches = 0;
    for (uint64_t n = 0; n < frames; ++n)
    {
        for (uint32_t ch = 0; ch < 4; ++ch)
        {
            mismatches += capture.after[n * 4 + ch] != QX::SIM::sequenceSample(ch, n) ? 1 : 0;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_LE(frames, client->framesWritten());
    const tDriverStatus status = machine.status();
    EXPECT_EQ(status.state, DRIVER_STATE_STREAMING);
    EXPECT_EQ(status.inputErrors, 0u);
    EXPECT_EQ(status.outputErrors, 0u);
    EXPECT_EQ(status.streamErrors, 0u);
    EXPECT_EQ(status.clientUnderruns, 0u);
    client->close();
}

INSTANTIATE_TEST_SUITE_P(Rates, Playback,
                         ::testing::Values(PlaybackCase{48000, 1, 0.0}, PlaybackCase{44100, 1, 0.0},
                                           PlaybackCase{96000, 1, 0.0},
                                           PlaybackCase{48000, 1, 200.0},
                                           PlaybackCase{48000, 1, -200.0},
                                           PlaybackCase{48000, 3, 0.0}));

} // namespace
