#include <qorx4/SharedBuffer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(SharedBuffer, SizeIsHeaderPlusFourSlots)
{
    struct
    {
        uint32_t inputs, outputs, frames;
        uint64_t size;
    } const cases[] = {
        {0, 4, 256, 16424},
        {0, 4, 32, 2088},
        {0, 0, 256, 40},
        {2, 4, 0, 40},
        {2, 2, 7, 488},
        // Large counts are computed in 64 bits instead of wrapping.
        {0, 16, 65535, 16ull * 65535 * 16 + 40},
        {0xFFFFFFFF, 1, 65535, 0x100000000ull * 65535 * 16 + 40},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.inputs << "/" << c.outputs << "/" << c.frames);
        EXPECT_EQ(sharedBufferSize(c.inputs, c.outputs, c.frames), c.size);
    }
}

TEST(SharedBuffer, SampleOffsetsFollowTheSlotLayout)
{
    // Frame i of channel ch in slot k lies at 40 + 4 x ((k x channels + ch) x frames + i).
    const uint32_t inputs = 2, outputs = 4, frames = 10;
    for (uint32_t counter : {0u, 1u, 3u, 4u, 7u, 0xFFFFFFFFu})
    {
        for (uint32_t ch = 0; ch < inputs + outputs; ++ch)
        {
            const uint64_t k = counter % 4;
            EXPECT_EQ(sharedBufferChannelOffset(inputs, outputs, frames, counter, ch),
                      40 + 4 * ((k * (inputs + outputs) + ch) * frames));
        }
    }
    // The last word of slot 3 ends exactly at the buffer's size.
    EXPECT_EQ(sharedBufferChannelOffset(inputs, outputs, frames, 3, inputs + outputs - 1) +
                  4 * frames,
              sharedBufferSize(inputs, outputs, frames));
}

namespace
{
struct SharedBufferCheck : testing::Test
{
    static constexpr uint32_t kFrames = 64;
    static constexpr uint32_t kInputs = 0;
    static constexpr uint32_t kOutputs = 4;
    const uint64_t size = sharedBufferSize(kInputs, kOutputs, kFrames);
    std::vector<uint32_t> words = std::vector<uint32_t>(size / 4 + 1, 0);

    tSharedBufferHeader& header() { return *reinterpret_cast<tSharedBufferHeader*>(words.data()); }

    void SetUp() override
    {
        header() = {};
        header().size = static_cast<uint32_t>(size);
        header().frames = kFrames;
        header().inputs = kInputs;
        header().outputs = kOutputs;
        header().outputMask = 0xF;
    }
};
} // namespace

TEST_F(SharedBufferCheck, AcceptsAMatchingHeaderAndTakesTheExpectedShape)
{
    tSharedBufferGeometry geometry{};
    ASSERT_TRUE(checkSharedBuffer(words.data(), size, kFrames, kInputs, kOutputs, geometry));
    EXPECT_EQ(geometry.size, size);
    EXPECT_EQ(geometry.frames, kFrames);
    EXPECT_EQ(geometry.inputs, kInputs);
    EXPECT_EQ(geometry.outputs, kOutputs);

    // Counters and masks are the client's business and do not take part in the check.
    header().driverPeriod = 77;
    header().clientPeriod = 12;
    header().outputMask = 0;
    header().inputMask = 0xFFFFFFFF;
    EXPECT_TRUE(checkSharedBuffer(words.data(), size, kFrames, kInputs, kOutputs, geometry));
}

TEST_F(SharedBufferCheck, RefusesEveryMismatchAndLeavesTheGeometryAlone)
{
    struct
    {
        const char* what;
        void (*spoil)(tSharedBufferHeader&);
        int64_t mappedDelta; // mapped bytes relative to the size
        uint32_t frames;     // the stream's frames
        size_t byteOffset;   // start of the buffer within the storage
    } const cases[] = {
        {"size one larger", [](tSharedBufferHeader& h) { h.size += 4; }, 0, kFrames, 0},
        {"size zero", [](tSharedBufferHeader& h) { h.size = 0; }, 0, kFrames, 0},
        {"frames differ", [](tSharedBufferHeader& h) { h.frames = kFrames / 2; }, 0, kFrames, 0},
        {"inputs differ", [](tSharedBufferHeader& h) { h.inputs = 1; }, 0, kFrames, 0},
        {"outputs differ", [](tSharedBufferHeader& h) { h.outputs = 2; }, 0, kFrames, 0},
        {"first reserved word", [](tSharedBufferHeader& h) { h.reserved0 = 1; }, 0, kFrames, 0},
        {"second reserved word", [](tSharedBufferHeader& h) { h.reserved1 = 0x80000000; }, 0,
         kFrames, 0},
        {"mapping one byte short", [](tSharedBufferHeader&) {}, -1, kFrames, 0},
        {"stream frames differ", [](tSharedBufferHeader&) {}, 0, kFrames + 1, 0},
        {"misaligned buffer", [](tSharedBufferHeader&) {}, 0, kFrames, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetUp();
        std::vector<uint8_t> storage(size + 8, 0);
        c.spoil(header());
        std::memcpy(storage.data() + c.byteOffset, words.data(), sizeof(tSharedBufferHeader));
        tSharedBufferGeometry geometry{1, 2, 3, 4};
        EXPECT_FALSE(checkSharedBuffer(storage.data() + c.byteOffset, size + c.mappedDelta,
                                       c.frames, kInputs, kOutputs, geometry));
        EXPECT_EQ(geometry.size, 1u);
        EXPECT_EQ(geometry.frames, 2u);
        EXPECT_EQ(geometry.inputs, 3u);
        EXPECT_EQ(geometry.outputs, 4u);
    }
    tSharedBufferGeometry geometry{};
    EXPECT_FALSE(checkSharedBuffer(nullptr, size, kFrames, kInputs, kOutputs, geometry));
}

TEST(SharedBufferCheckBounds, FrameCountsOutsideTheConfigurableRangeAreRefused)
{
    // A header that matches a frame count the driver could never configure is still refused:
    // 0 frames has no periods and more than 65535 could overflow the rings. Only the header is
    // read, so the mapping's length is claimed rather than allocated.
    struct
    {
        uint32_t frames;
        bool accepted;
    } const cases[] = {{0, false}, {1, true}, {65535, true}, {65536, false}, {1u << 24, false}};
    for (const auto& c : cases)
    {
        const uint64_t size = sharedBufferSize(0, 1, c.frames);
        tSharedBufferHeader header{};
        header.size = static_cast<uint32_t>(size);
        header.frames = c.frames;
        header.outputs = 1;
        tSharedBufferGeometry geometry{};
        EXPECT_EQ(checkSharedBuffer(&header, size, c.frames, 0, 1, geometry), c.accepted)
            << c.frames;
    }
}
