/*
 * Tests AudioBuffer::copyFromOutput, which copies one period of a client's output channels from a
 * shared-buffer slot into the ring at its write position. Each case fills the ring with sentinels,
 * sets the read and write positions and snapshots the samples. The ring is then checked against a
 * model: the period's pattern where the period should land, silence for channels that are masked
 * or missing, and the old samples everywhere else. A rejected copy must leave positions and
 * samples unchanged and emit a debug message.
 */
#include "AudioTestSupport.h"

#include <qorx4/AudioBuffer.h>

#include <gtest/gtest.h>

namespace
{
// Ring channel count used throughout and the output count of most shared buffers, so ring channel
// ch takes client output ch.
constexpr uint32_t kOutputs = 4;

// Checks that the ring holds the given output slot's period at write positions from start and
// its old samples everywhere else.
void expectPeriodAt(const AudioBuffer& ring, const std::vector<std::vector<int32_t>>& before,
                    uint32_t start, uint32_t frames, uint32_t slot, uint32_t inputs,
                    uint32_t outputMask)
{
    for (uint32_t ch = 0; ch < ring.channelCount(); ++ch)
    {
        for (uint32_t i = 0; i < ring.capacity(); ++i)
        {
            // This is the distance from start going forward round the ring: with capacity 10,
            // start 8 and 4 frames, positions 8, 9, 0 and 1 get offsets 0 to 3, and position 2
            // gets 4, so it keeps its old sample.
            const uint32_t offset = (i + ring.capacity() - start) % ring.capacity();
            int32_t expected = before[ch][i];
            if (offset < frames)
            {
                // A channel plays only if the mask has its bit: with mask 0x5, channels 0 and 2
                // carry the pattern, while 1 and 3 are written as zeros rather than left as they
                // were.
                const bool playing = ch < kOutputs && (outputMask >> ch & 1u) != 0;
                // Output channel ch sits behind the inputs in the slot, at shared channel index
                // inputs + ch.
                expected = playing ? TestSharedBuffer::pattern(slot, inputs + ch, offset) : 0;
            }
            ASSERT_EQ(ring.channel(ch)[i], expected) << "channel " << ch << ", position " << i;
        }
    }
}
} // namespace

TEST(CopyFromOutput, CopiesWhenTheFreeSpaceHoldsThePeriodAndNeverOverwritesUnreadFrames)
{
    // The free space is capacity minus one minus fill. Read 3 and write 8 give fill 5 and free 4,
    // so a 4-frame period fits and leaves write at 2, one behind read. Read 2 and write 8 leave
    // only 3 free, so the copy is refused.
    struct
    {
        const char* what;
        uint32_t capacity, frames, read, write;
        bool accepted;
    } const cases[] = {
        {"empty ring", 10, 4, 0, 0, true},
        {"empty ring at its end wraps", 10, 4, 8, 8, true},
        {"wrapping copy with room", 10, 4, 5, 8, true},
        {"copy that fills the ring exactly", 10, 4, 3, 8, true},
        {"largest period of a ring", 10, 9, 4, 4, true},
        {"wrapping copy one frame short", 10, 4, 2, 8, false},
        // The read position lies ahead of the write position: a copy that does not wrap
        // would still run over frames not yet read.
        {"unwrapped copy into unread frames", 10, 4, 5, 2, false},
        {"unwrapped copy just fitting before unread frames", 10, 4, 7, 2, true},
        // A full ring whose read position is past the wrap point.
        {"full ring, wrapping copy", 10, 4, 9, 8, false},
        {"period as large as the ring", 10, 10, 0, 0, false},
        {"period larger than the ring", 10, 11, 0, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DebugMessages debug;
        TestSharedBuffer shared(0, kOutputs, c.frames);
        shared.fillPattern();
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(kOutputs, c.capacity));
        fillSentinels(ring);
        setPositions(ring, c.read, c.write);
        const auto before = samplesOf(ring);

        EXPECT_EQ(ring.copyFromOutput(shared.view(), 1, true), c.accepted);
        EXPECT_EQ(ring.readPosition(), c.read);
        if (c.accepted)
        {
            EXPECT_EQ(ring.writePosition(), (c.write + c.frames) % c.capacity);
            expectPeriodAt(ring, before, c.write, c.frames, 1, 0, 0xFFFFFFFF);
            EXPECT_EQ(debug.count(), 0u);
        }
        else
        {
            EXPECT_EQ(ring.writePosition(), c.write);
            EXPECT_EQ(samplesOf(ring), before);
            // A period that could never fit (frames at or above capacity) gets a different message
            // from one that merely lacks room now.
            EXPECT_TRUE(debug.any(c.frames >= c.capacity ? "output buffer too large!"
                                                         : "output buffer overrun!"));
        }
    }
}

TEST(CopyFromOutput, SlotCounterMaskAndAdvanceDecideWhatLands)
{
    struct
    {
        uint32_t slotCounter, outputMask;
        bool advance;
    } const cases[] = {
        {1, 0xF, true}, {2, 0xF, true}, {7, 0xF, true}, // counter 7 names slot 3
        {4, 0x5, true}, {1, 0x0, true}, {1, 0xA, false}, {0xFFFFFFFF, 0xFFFFFFFF, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "counter " << c.slotCounter << ", mask " << c.outputMask);
        TestSharedBuffer shared(0, kOutputs, 6);
        shared.fillPattern();
        shared.header().outputMask = c.outputMask;
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(kOutputs, 16));
        fillSentinels(ring);
        // Read 12 and write 13 leave 14 free frames, so every 6-frame copy fits and wraps from 13
        // through 15 to 0, 1 and 2.
        setPositions(ring, 12, 13);
        const auto before = samplesOf(ring);

        ASSERT_TRUE(ring.copyFromOutput(shared.view(), c.slotCounter, c.advance));
        // Without advance the samples still land, but the write position stays at 13.
        EXPECT_EQ(ring.writePosition(), c.advance ? (13u + 6) % 16 : 13u);
        // The slot is the counter modulo 4, so counters 7 and 0xFFFFFFFF both pick slot 3.
        expectPeriodAt(ring, before, 13, 6, c.slotCounter % 4, 0, c.outputMask);
    }
}

TEST(CopyFromOutput, OutputChannelsLieBehindTheInputChannels)
{
    TestSharedBuffer shared(2, kOutputs, 5);
    shared.fillPattern();
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(kOutputs, 8));
    fillSentinels(ring);
    const auto before = samplesOf(ring);
    ASSERT_TRUE(ring.copyFromOutput(shared.view(), 2, true));
    expectPeriodAt(ring, before, 0, 5, 2, 2, 0xFFFFFFFF);
}

TEST(CopyFromOutput, RingChannelsWithoutAClientChannelPlaySilence)
{
    TestSharedBuffer shared(0, 2, 4);
    shared.fillPattern();
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(kOutputs, 8));
    fillSentinels(ring);
    ASSERT_TRUE(ring.copyFromOutput(shared.view(), 1, true));
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(ring.channel(0)[i], TestSharedBuffer::pattern(1, 0, i));
        EXPECT_EQ(ring.channel(1)[i], TestSharedBuffer::pattern(1, 1, i));
        // The client has only two outputs, so ring channels 2 and 3 are zeroed rather than left
        // holding sentinels.
        EXPECT_EQ(ring.channel(2)[i], 0);
        EXPECT_EQ(ring.channel(3)[i], 0);
    }
}

TEST(CopyFromOutput, UsesTheGeometryCheckedAtMappingNotTheLiveHeader)
{
    // The client owns the header and may rewrite its shape words after the mapping; the copy
    // must come out exactly as with the untouched header.
    struct
    {
        const char* what;
        void (*rewrite)(tSharedBufferHeader&);
    } const cases[] = {
        {"untouched", [](tSharedBufferHeader&) {}},
        {"frames doubled", [](tSharedBufferHeader& h) { h.frames *= 2; }},
        {"frames huge", [](tSharedBufferHeader& h) { h.frames = 0x7FFFFFFF; }},
        {"frames halved", [](tSharedBufferHeader& h) { h.frames /= 2; }},
        {"inputs added", [](tSharedBufferHeader& h) { h.inputs = 3; }},
        {"outputs reduced", [](tSharedBufferHeader& h) { h.outputs = 1; }},
        {"outputs raised", [](tSharedBufferHeader& h) { h.outputs = 16; }},
        {"size cleared", [](tSharedBufferHeader& h) { h.size = 0; }},
    };
    const uint32_t frames = 6;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestSharedBuffer shared(0, kOutputs, frames);
        shared.fillPattern();
        c.rewrite(shared.header());
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(kOutputs, 32));
        fillSentinels(ring);
        // Starting at 28 of 32 makes the 6-frame copy wrap to positions 0 and 1. A copy sized from
        // a rewritten frames word would therefore show up in the fill level or in the samples.
        setPositions(ring, 28, 28);
        const auto before = samplesOf(ring);

        ASSERT_TRUE(ring.copyFromOutput(shared.view(), 3, true));
        EXPECT_EQ(ring.fillLevel(), frames);
        expectPeriodAt(ring, before, 28, frames, 3, 0, 0xFFFFFFFF);
    }
}
