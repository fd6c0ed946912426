/*
 * Tests AudioBuffer's init and release, its read/write position arithmetic, and clear. The shared
 * helpers place positions and sentinel samples directly, so each test starts from a known ring
 * without using the write path. Init tests compare shape, positions and samples before and after
 * each call. A counting allocator installed through setCommonServices fails allocations at a
 * chosen point to check that nothing is left allocated.
 */
#include "AudioTestSupport.h"

#include <qorx4/AudioBuffer.h>
#include <qorx4/CommonServices.h>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(AudioBufferInit, RefusesShapesOutsideTheLimitsWithoutTouchingTheRing)
{
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(2, 8));
    fillSentinels(ring);
    setPositions(ring, 3, 5);
    const auto before = samplesOf(ring);

    struct
    {
        uint32_t channels, capacity;
    } const refused[] = {{17, 8}, {2, 2}, {2, 0}, {0xFFFFFFFF, 100}};
    for (const auto& c : refused)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << c.capacity);
        EXPECT_FALSE(ring.init(c.channels, c.capacity));
        EXPECT_EQ(ring.channelCount(), 2u);
        EXPECT_EQ(ring.capacity(), 8u);
        EXPECT_EQ(ring.readPosition(), 3u);
        EXPECT_EQ(ring.writePosition(), 5u);
        EXPECT_EQ(samplesOf(ring), before);
    }
}

TEST(AudioBufferInit, AcceptedShapesStartEmptyAndZeroed)
{
    struct
    {
        uint32_t channels, capacity;
    } const accepted[] = {{0, 3}, {1, 3}, {16, 3}, {4, 5632}, {16, 1216}};
    for (const auto& c : accepted)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << c.capacity);
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(c.channels, c.capacity));
        EXPECT_EQ(ring.channelCount(), c.channels);
        EXPECT_EQ(ring.capacity(), c.capacity);
        EXPECT_TRUE(ring.isEmpty());
        for (uint32_t ch = 0; ch < c.channels; ++ch)
        {
            for (uint32_t i = 0; i < c.capacity; ++i)
            {
                ASSERT_EQ(ring.channel(ch)[i], 0);
            }
        }
        // The first index past the last channel returns nullptr.
        EXPECT_EQ(ring.channel(c.channels), nullptr);
    }
}

TEST(AudioBufferInit, SameShapeKeepsContentsOtherShapeStartsOver)
{
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(2, 8));
    fillSentinels(ring);
    setPositions(ring, 2, 6);

    // Reinitialising with the same shape resets both positions to 0 but keeps the samples, so the
    // sentinel at channel 1, position 7 survives.
    ASSERT_TRUE(ring.init(2, 8));
    EXPECT_EQ(ring.readPosition(), 0u);
    EXPECT_EQ(ring.writePosition(), 0u);
    EXPECT_EQ(ring.channel(1)[7], sentinel(1, 7));

    ASSERT_TRUE(ring.init(2, 9));
    // A new capacity gives zeroed arrays even though the channel count stayed the same.
    EXPECT_EQ(ring.channel(1)[7], 0);
    ASSERT_TRUE(ring.init(3, 9));
    EXPECT_EQ(ring.channelCount(), 3u);

    ring.release();
    EXPECT_EQ(ring.channelCount(), 0u);
    EXPECT_EQ(ring.capacity(), 0u);
    EXPECT_EQ(ring.fillLevel(), 0u);
    // After release, freeFrames is 0, not capacity minus one.
    EXPECT_EQ(ring.freeFrames(), 0u);
}

namespace
{
// An allocator that fails from a given allocation on and counts what is still held.
struct CountingAllocator
{
    // Decremented on every call, failed ones included; held counts the blocks not yet released.
    static inline int allocationsLeft = 0;
    static inline int held = 0;
    static void* allocate(size_t bytes)
    {
        if (allocationsLeft-- <= 0)
        {
            return nullptr;
        }
        ++held;
        return std::malloc(bytes);
    }
    static void release(void* block)
    {
        --held;
        std::free(block);
    }
};
} // namespace

TEST(AudioBufferInit, AllocationFailureLeavesAnEmptyRingAndFreesEverything)
{
    setCommonServices({CountingAllocator::allocate, CountingAllocator::release, nullptr});
    // With succeeding = n, allocation n+1 of init(4, 32) fails. The loop stops at 3 because 4
    // successes would complete all four channel arrays, as the held count of 4 below shows.
    for (int succeeding = 0; succeeding < 4; ++succeeding)
    {
        SCOPED_TRACE(succeeding);
        CountingAllocator::held = 0;
        // Large enough that the first 1x16 init cannot fail.
        CountingAllocator::allocationsLeft = 100;
        {
            AudioBuffer ring;
            ASSERT_TRUE(ring.init(1, 16));
            CountingAllocator::allocationsLeft = succeeding;
            EXPECT_FALSE(ring.init(4, 32));
            EXPECT_EQ(ring.channelCount(), 0u);
            EXPECT_EQ(ring.capacity(), 0u);
            // The failed init also freed the ring's earlier 1x16 array, so the ring is left empty
            // rather than in its old shape.
            EXPECT_EQ(CountingAllocator::held, 0) << "the old and the partial arrays are freed";
            EXPECT_EQ(ring.channel(0), nullptr);
        }
        EXPECT_EQ(CountingAllocator::held, 0);
    }
    CountingAllocator::allocationsLeft = 100;
    {
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(4, 32));
        EXPECT_EQ(CountingAllocator::held, 4);
    }
    EXPECT_EQ(CountingAllocator::held, 0) << "destruction releases the arrays";
    // Removes the counting allocator so later tests do not use it.
    setCommonServices({nullptr, nullptr, nullptr});
}

TEST(AudioBufferPositions, FillLevelWrapsAndTheRingHoldsOneFrameLessThanItsCapacity)
{
    // fill = (write - read + capacity) % capacity. For example, capacity 10, read 5, write 4 gives
    // (4 - 5 + 10) % 10 = 9, which is capacity - 1 and so full.
    struct
    {
        uint32_t capacity, read, write;
        uint32_t fill;
    } const cases[] = {
        {3, 0, 0, 0}, {3, 0, 2, 2},  {3, 1, 0, 2},  {3, 2, 1, 2},
        {3, 2, 0, 1}, {10, 7, 2, 5}, {10, 2, 7, 5}, {10, 5, 4, 9},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.capacity << ": " << c.read << " -> " << c.write);
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(1, c.capacity));
        setPositions(ring, c.read, c.write);
        EXPECT_EQ(ring.fillLevel(), c.fill);
        // One slot always stays unused, so a full ring (fill = capacity - 1) can be told apart
        // from an empty one (read == write).
        EXPECT_EQ(ring.freeFrames(), c.capacity - 1 - c.fill);
        EXPECT_EQ(ring.isFull(), c.fill == c.capacity - 1);
        EXPECT_EQ(ring.isEmpty(), c.fill == 0);
    }
}

TEST(AudioBufferClear, ZeroesAndLeavesStartOffsetFramesOfSilence)
{
    struct
    {
        uint32_t capacity, startOffset;
        // An offset below the capacity becomes the write position; at or above the capacity, the
        // write position set up below (5) is kept.
        uint32_t write; // expected write position
    } const cases[] = {
        {8, 0, 0},   {8, 1, 1}, {8, 6, 6},
        {3, 2, 2},   {8, 8, 5}, // not below the capacity: write position stays
        {8, 100, 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.capacity << " / " << c.startOffset);
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(3, c.capacity));
        fillSentinels(ring);
        // The modulo keeps the write position inside the ring for capacity 3, where it becomes 2.
        setPositions(ring, 2, 5 % c.capacity);
        ring.clear(c.startOffset);
        EXPECT_EQ(ring.readPosition(), 0u);
        EXPECT_EQ(ring.writePosition(), c.write % c.capacity);
        for (const auto& channel : samplesOf(ring))
        {
            // Every sample is zero afterwards, including all the sentinels.
            EXPECT_EQ(channel, std::vector<int32_t>(c.capacity, 0));
        }
    }
}
