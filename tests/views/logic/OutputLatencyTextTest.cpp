// The Output Latency text: the driver's output latency and the process buffer, in milliseconds
// to a tenth. Each expected text is worked out by hand from the driver's output latency for the
// rate and USB buffer: the USB path, (rate x (usbBufferMs + 2) x 2 + 500) div 2000 frames, the
// out ring's 2 ms of initial silence, (rate x 2 + 500) div 1000 frames, and the converters,
// (offset x rate + 500) div 10^6 frames with an offset of 867 us at 44100 and 48000 Hz and 717 us
// at 88200 and 96000 Hz.
#include "cplviews/AudioSettingsTab.h"
#include "cplviews/PanelRows.h"

#include <gtest/gtest.h>

namespace
{
using QX::GP::String;

TEST(OutputLatencyTextTest, TheFramesInMillisecondsToATenth)
{
    struct tCase
    {
        const char* name;
        tStreamInfo info; // sampleRate, frames, inputLatency, outputLatency
        const char16_t* expected;
    };
    const tCase cases[] = {
        // 3 ms: 441500 div 2000 = 220, 88700 div 1000 = 88, 38235200 div 10^6 = 38: 346 frames;
        // (256 + 346) / 44.1 = 13.651 ms, the tenth rounded up.
        {"44100 Hz, 256 frames, 3 ms", {44100, 256, 0, 346}, u"13.7 ms"},
        // 1 ms: 265100 div 2000 = 132, + 88 + 38 = 258 frames; (32 + 258) / 44.1 = 6.576 ms.
        {"44100 Hz, 32 frames, 1 ms", {44100, 32, 0, 258}, u"6.6 ms"},
        // An output latency of 283 frames: (192 + 283) / 48 = 9.896 ms.
        {"48000 Hz, 192 frames, 283 latency", {48000, 192, 0, 283}, u"9.9 ms"},
        // 4 ms: 576500 div 2000 = 288, 96500 div 1000 = 96, 41616500 div 10^6 = 41: 425 frames;
        // (64 + 425) / 48 = 10.1875 ms.
        {"48000 Hz, 64 frames, 4 ms", {48000, 64, 0, 425}, u"10.2 ms"},
        // 2 ms: 384500 div 2000 = 192, + 96 + 41 = 329 frames; (1024 + 329) / 48 = 28.1875 ms.
        {"48000 Hz, 1024 frames, 2 ms", {48000, 1024, 0, 329}, u"28.2 ms"},
        // 1 ms: 529700 div 2000 = 264, 176900 div 1000 = 176, 63239900 div 10^6 = 63: 503
        // frames; (64 + 503) / 88.2 = 6.429 ms.
        {"88200 Hz, 64 frames, 1 ms", {88200, 64, 0, 503}, u"6.4 ms"},
        // 4 ms: 1152500 div 2000 = 576, 192500 div 1000 = 192, 68832500 div 10^6 = 68: 836
        // frames; (2048 + 836) / 96 = 30.042 ms: a nought tenth is still shown.
        {"96000 Hz, 2048 frames, 4 ms", {96000, 2048, 0, 836}, u"30.0 ms"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioSettingsTab::formatOutputLatency(c.info), String(c.expected));
    }
}

// Without a sample rate (no device yet) there is nothing to divide by: the placeholder.
TEST(OutputLatencyTextTest, NoSampleRateShowsThePlaceholder)
{
    EXPECT_EQ(AudioSettingsTab::formatOutputLatency(tStreamInfo{0, 256, 0, 346}),
              PanelRows::kPlaceholder);
}
} // namespace
