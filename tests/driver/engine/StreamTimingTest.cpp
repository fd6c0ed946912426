// Output latency and stream information: the frames a sample spends between the start of its
// USB path and the device's converters.
#include "StreamTiming.h"

#include <gtest/gtest.h>

namespace
{

struct LatencyCase
{
    ULONG rate;
    ULONG usbBufferMs;
    ULONG frames;
};

// Output latencies in frames: the USB path (USB buffer length + 2 ms), the out ring's 2 ms of
// initial silence and the converter offset, each rounded to the nearest frame.
const LatencyCase LATENCIES[] = {
    {44100, 1, 258}, {44100, 2, 302},   {44100, 3, 346},   {44100, 4, 390},   {48000, 1, 281},
    {48000, 2, 329}, {48000, 3, 377},   {48000, 4, 425},   {88200, 1, 503},   {88200, 2, 592},
    {88200, 3, 680}, {88200, 4, 768},   {96000, 1, 548},   {96000, 2, 644},   {96000, 3, 740},
    {96000, 4, 836}, {192000, 1, 1084}, {192000, 2, 1276}, {192000, 3, 1468}, {192000, 4, 1660},
};

TEST(OutputLatency, MatchesTheDeviceTableAtEveryRateAndUsbLength)
{
    for (const LatencyCase& c : LATENCIES)
    {
        EXPECT_EQ(outputLatencyFrames(c.rate, c.usbBufferMs), c.frames)
            << c.rate << " Hz, " << c.usbBufferMs << " ms";
    }
}

TEST(OutputLatency, UnknownRatesUseTheShortConverterOffset)
{
    // 32000 Hz at 1 ms: 96 frames of USB path, 64 of out ring, 125 us (4 frames) of converter.
    EXPECT_EQ(outputLatencyFrames(32000, 1), 96u + 64u + 4u);
}

TEST(OutputLatency, LargeRatesDoNotOverflow)
{
    EXPECT_GT(outputLatencyFrames(4000000000u, 4), 4000000000ull * 6 / 1000 / 2);
}

TEST(StreamInfo, CarriesRateFramesAndLatency)
{
    const tBufferConfig config{6, 256, 2};
    const tStreamInfo info = makeStreamInfo(48000, config);
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.frames, 256u);
    EXPECT_EQ(info.inputLatency, 0u);
    EXPECT_EQ(info.outputLatency, outputLatencyFrames(48000, 2));
}

TEST(FramesOfMilliseconds, RoundsToTheNearestFrame)
{
    EXPECT_EQ(framesOfMilliseconds(48000, 4), 192u);
    EXPECT_EQ(framesOfMilliseconds(44100, 2), 88u);  // 88.2
    EXPECT_EQ(framesOfMilliseconds(44100, 4), 176u); // 176.4
    EXPECT_EQ(framesOfMilliseconds(88200, 2), 176u); // 176.4
}

} // namespace
