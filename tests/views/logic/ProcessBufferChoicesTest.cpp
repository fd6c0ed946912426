// The process buffers offered per sample rate and the one a USB buffer needs.
#include "cplviews/ProcessBufferChoices.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace ProcessBufferChoices;
using QX::GP::u32;

// Reduces the choices to their frame counts in order, so one EXPECT_EQ compares a whole list and
// prints both lists on a mismatch.
std::vector<u32> framesOf(const std::vector<tChoice>& choices)
{
    std::vector<u32> out;
    for (const tChoice& c : choices)
        out.push_back(c.frames);
    return out;
}

TEST(ProcessBufferChoicesTest, ElevenPresetsWithoutTheEighthAndTenth)
{
    struct tCase
    {
        u32 rate;
        std::vector<u32> frames;
    };
    // 44100 Hz is offered the same list as 48000 Hz, and 88200 Hz the same as 96000 Hz; only the
    // higher pair has 384 and 2048 frames, and it has no 32 or 48.
    const std::vector<tCase> cases = {
        {48000, {32, 48, 64, 96, 128, 192, 256, 512, 1024}},
        {44100, {32, 48, 64, 96, 128, 192, 256, 512, 1024}},
        {96000, {64, 96, 128, 192, 256, 384, 512, 1024, 2048}},
        {88200, {64, 96, 128, 192, 256, 384, 512, 1024, 2048}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.rate);
        const std::vector<tChoice> choices = offered(c.rate);
        EXPECT_EQ(framesOf(choices), c.frames);
        for (const tChoice& choice : choices)
        {
            // Preset indexes 7 and 9 never appear among the choices, whichever rate is asked for.
            EXPECT_NE(choice.presetIndex, 7u);
            EXPECT_NE(choice.presetIndex, 9u);
        }
    }
}

TEST(ProcessBufferChoicesTest, TheFirstPresetHoldingOneUSBBuffer)
{
    struct tCase
    {
        u32 rate, usbBufferMs, needed;
        std::optional<u32> index;
    };
    // neededFrames gives one USB buffer in frames, with the fraction dropped: 44100 Hz at 3 ms is
    // 132.3, so 132, and at 1 ms 44. firstHolding returns the index of the first choice with at
    // least that many: 132 frames at 44100 first fit into 192, the sixth choice, so index 5.
    const tCase cases[] = {
        {48000, 4, 192, 5u}, {44100, 3, 132, 5u}, {48000, 1, 48, 1u},
        {96000, 4, 384, 5u}, {96000, 2, 192, 3u}, {44100, 1, 44, 1u},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.usbBufferMs << " ms");
        EXPECT_EQ(neededFrames(c.usbBufferMs, c.rate), c.needed);
        EXPECT_EQ(firstHolding(c.rate, c.needed), c.index);
    }
    // 5000 frames is more than 1024, the largest choice at 48000 Hz, so there is no index to
    // return.
    EXPECT_EQ(firstHolding(48000, 5000), std::nullopt) << "more than any offered preset";
}
} // namespace
