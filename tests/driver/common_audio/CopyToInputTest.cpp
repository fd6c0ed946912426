/*
 * Tests AudioBuffer::copyToInput, which moves frames from the ring's read position into the input
 * channels of a shared-buffer slot, starting at the frame count already done in the period. It
 * moves the smaller of the ring's fill and what the period still lacks. framesDone grows by that
 * number and, when asked, the read position advances by it. Input channels outside the mask and
 * all output channels must keep their contents.
 */
#include "AudioTestSupport.h"

#include <qorx4/AudioBuffer.h>

#include <gtest/gtest.h>

namespace
{
constexpr uint32_t kFrames = 8;
// Marker written over the whole slot before each copy, so any word the copy must not touch can be
// seen to keep it.
constexpr int32_t kUntouched = 0x5A5A5A;

// A ring of two channels whose frame at ring position p holds 1000 x (ch + 1) + p.
void fillRing(AudioBuffer& ring)
{
    for (uint32_t ch = 0; ch < ring.channelCount(); ++ch)
    {
        for (uint32_t i = 0; i < ring.capacity(); ++i)
        {
            ring.channel(ch)[i] = static_cast<int32_t>(1000 * (ch + 1) + i);
        }
    }
}
} // namespace

TEST(CopyToInput, MovesWhatTheRingHoldsUpToTheRestOfThePeriod)
{
    // The number moved is min(fill, kFrames - framesDone). Read 10 and write 4 give fill 6 against
    // a rest of 8, so 6 move; fill 3 against a rest of 6 moves 3.
    struct
    {
        const char* what;
        uint32_t read, write, framesDone, inputMask;
        uint32_t moved;
    } const cases[] = {
        {"whole period", 0, 10, 0, 0x3, 8},
        {"rest of a period", 0, 10, 5, 0x3, 3},
        {"ring shorter than the rest", 0, 3, 2, 0x3, 3},
        {"read position wraps", 10, 4, 0, 0x3, 6},
        {"empty ring", 6, 6, 1, 0x3, 0},
        {"period already complete", 0, 10, kFrames, 0x3, 0},
        {"only the second input in use", 0, 10, 0, 0x2, 8},
        {"no input in use", 0, 10, 0, 0x0, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestSharedBuffer shared(2, 4, kFrames);
        shared.header().inputMask = c.inputMask;
        // Six channels: the two inputs followed by the four outputs of slot 2.
        for (uint32_t ch = 0; ch < 6; ++ch)
        {
            for (uint32_t i = 0; i < kFrames; ++i)
            {
                shared.view().channel(2, ch)[i] = kUntouched;
            }
        }
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(2, 12));
        fillRing(ring);
        setPositions(ring, c.read, c.write);

        uint32_t framesDone = c.framesDone;
        ring.copyToInput(shared.view(), 6, framesDone, true); // counter 6 names slot 2
        EXPECT_EQ(framesDone, c.framesDone + c.moved);
        EXPECT_EQ(ring.readPosition(), (c.read + c.moved) % 12);
        for (uint32_t ch = 0; ch < 6; ++ch)
        {
            for (uint32_t i = 0; i < kFrames; ++i)
            {
                int32_t expected = kUntouched;
                const bool inUse = ch < 2 && (c.inputMask >> ch & 1u) != 0;
                if (inUse && i >= c.framesDone && i < c.framesDone + c.moved)
                {
                    // Shared frame i takes the ring frame i - framesDone past the read position;
                    // with read 10, the sixth frame moved comes from position 15 % 12 = 3.
                    expected =
                        static_cast<int32_t>(1000 * (ch + 1) + (c.read + i - c.framesDone) % 12);
                }
                ASSERT_EQ(shared.view().channel(2, ch)[i], expected)
                    << "channel " << ch << ", frame " << i;
            }
        }
    }
}

TEST(CopyToInput, FrameCountMovesWithoutInputChannelsAndAdvanceIsOptional)
{
    // The device has no inputs: the frames still count, so the period clock runs.
    TestSharedBuffer shared(0, 4, kFrames);
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(4, 12));
    setPositions(ring, 0, 5);

    uint32_t framesDone = 0;
    // Without advance, 5 frames count but the read position stays at 0. The next call therefore
    // sees the same 5 frames, takes the 3 the period still lacks and leaves read at 3.
    ring.copyToInput(shared.view(), 1, framesDone, false);
    EXPECT_EQ(framesDone, 5u);
    EXPECT_EQ(ring.readPosition(), 0u);
    ring.copyToInput(shared.view(), 1, framesDone, true);
    EXPECT_EQ(framesDone, kFrames);
    EXPECT_EQ(ring.readPosition(), 3u);
}

TEST(CopyToInput, UsesTheCheckedGeometryWhenTheHeaderIsRewritten)
{
    struct
    {
        const char* what;
        void (*rewrite)(tSharedBufferHeader&);
    } const cases[] = {
        {"untouched", [](tSharedBufferHeader&) {}},
        {"frames beyond the slot", [](tSharedBufferHeader& h) { h.frames = 40; }},
        {"frames cut", [](tSharedBufferHeader& h) { h.frames = 2; }},
        {"inputs raised", [](tSharedBufferHeader& h) { h.inputs = 6; }},
        {"inputs removed", [](tSharedBufferHeader& h) { h.inputs = 0; }},
        {"outputs removed", [](tSharedBufferHeader& h) { h.outputs = 0; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestSharedBuffer shared(2, 4, kFrames);
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(2, 64));
        fillRing(ring);
        // With 40 frames waiting, only the period length limits the move. The expected 8 frames
        // show that the rewritten header words are not followed.
        setPositions(ring, 0, 40);
        c.rewrite(shared.header());

        uint32_t framesDone = 0;
        ring.copyToInput(shared.view(), 3, framesDone, true);
        EXPECT_EQ(framesDone, kFrames);
        EXPECT_EQ(ring.readPosition(), kFrames);
        for (uint32_t ch = 0; ch < 2; ++ch)
        {
            for (uint32_t i = 0; i < kFrames; ++i)
            {
                ASSERT_EQ(shared.view().channel(3, ch)[i], int32_t(1000 * (ch + 1) + i));
            }
        }
    }
}
