/*
 * Builds client rings with sentinel words around a known run, has AudioBuffer::mix fold them into
 * a shared mix ring one client at a time, and checks what the mix ring then holds. Each client is
 * mixed in order k = 0 to clients-1, with the client count passed on every call, and the tests
 * expect the run to be complete only after the last call. Expected words are the 64-bit sum of the
 * contributing clients, clipped to 24 bits. The mix ring is read relative to its read position, so
 * the checks do not depend on where mix moves the frames that are already waiting.
 */
#include "AudioTestSupport.h"

#include <qorx4/AudioBuffer.h>
#include <qorx4/Mixer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
constexpr uint32_t kChannels = 4;
constexpr uint32_t kMixCapacity = 64;

// Reference clip to the signed 24-bit range; for example, 0x900000 becomes 0x7FFFFF.
int32_t clip24(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, -0x800000, 0x7FFFFF));
}

// A client ring holding `frames` frames from read position `read`; frame i of channel ch holds
// sampleOf(ch, i).
template <typename F>
std::unique_ptr<AudioBuffer> clientRing(uint32_t capacity, uint32_t read, uint32_t frames,
                                        F sampleOf)
{
    auto ring = std::make_unique<AudioBuffer>();
    EXPECT_TRUE(ring->init(kChannels, capacity));
    fillSentinels(*ring);
    // The write position wraps modulo capacity: capacity 16, read 9 and 10 frames give write 3.
    setPositions(*ring, read, (read + frames) % capacity);
    for (uint32_t ch = 0; ch < kChannels; ++ch)
    {
        for (uint32_t i = 0; i < frames; ++i)
        {
            // Frames are placed modulo capacity, so a run can cross the end of the ring.
            ring->channel(ch)[(read + i) % capacity] = sampleOf(ch, i);
        }
    }
    return ring;
}

// Frame i of channel ch of the mix ring counted from its read position.
int32_t mixed(const AudioBuffer& mix, uint32_t ch, uint32_t i)
{
    return mix.channel(ch)[(mix.readPosition() + i) % mix.capacity()];
}
} // namespace

TEST(Mix, SumsEveryClientAndClipsOnlyTheFinalSum)
{
    struct
    {
        const char* what;
        std::vector<int32_t> values; // one level per client
        int32_t expected;            // written out for the documented cases, else 0
    } const cases[] = {
        {"two clients clip at the top rail", {0x600000, 0x600000}, 0x7FFFFF},
        {"two clients clip at the bottom rail", {-0x600000, -0x600000}, -0x800000},
        {"three clients: only the final sum is clipped", {0x600000, 0x600000, -0x600000}, 0x600000},
        {"three clients ending below the bottom rail", {-0x700000, 0x100000, -0x300000}, -0x800000},
        {"rails cancel", {0x7FFFFF, -0x800000}, -1},
        {"just inside the top rail", {0x7FFFFE, 1}, 0x7FFFFF},
        {"just beyond the bottom rail", {-0x800000, -1}, -0x800000},
        {"a single client out of range is clipped", {0x900000}, 0x7FFFFF},
        {"four clients at full words do not overflow",
         {INT32_MAX, INT32_MAX, INT32_MAX, 0},
         0x7FFFFF},
        {"full words of both signs", {INT32_MIN, INT32_MIN, 5}, -0x800000},
    };
    const uint32_t frames = 12;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const uint32_t clients = static_cast<uint32_t>(c.values.size());
        // A small ramp per channel and frame shows that frames and channels stay in place.
        auto sample = [&](uint32_t client, uint32_t ch, uint32_t i)
        {
            // Only levels within ±0x100 get a ramp, so the large levels stay exact at the rails.
            // At channel 0, frame 0 the ramp is 0, which makes the check of c.expected below
            // valid.
            const int64_t ramp = (c.values[client] > 0x100 || c.values[client] < -0x100)
                                     ? 0
                                     : int64_t(ch) * 3 + (i % 5);
            return static_cast<int32_t>(c.values[client] + ramp);
        };
        std::vector<std::unique_ptr<AudioBuffer>> rings;
        for (uint32_t k = 0; k < clients; ++k)
        {
            // Client k starts reading at 3k with frames+2 frames. The last start is at most 9, and
            // 9+14 = 23 < 32, so no ring wraps. The two frames left over show that mix takes
            // exactly `frames`.
            rings.push_back(clientRing(32, 3 * k, frames + 2,
                                       [&](uint32_t ch, uint32_t i) { return sample(k, ch, i); }));
        }
        AudioBuffer mix;
        ASSERT_TRUE(mix.init(kChannels, kMixCapacity));
        fillSentinels(mix);

        for (uint32_t k = 0; k < clients; ++k)
        {
            EXPECT_TRUE(mix.mix(*rings[k], frames, k, clients));
            EXPECT_EQ(rings[k]->fillLevel(), 2u) << "client " << k << " gave one run of frames";
        }
        EXPECT_EQ(mix.fillLevel(), frames);
        for (uint32_t ch = 0; ch < kChannels; ++ch)
        {
            for (uint32_t i = 0; i < frames; ++i)
            {
                int64_t sum = 0;
                for (uint32_t k = 0; k < clients; ++k)
                {
                    // The reference is a plain 64-bit sum. In these cases, saturating the partial
                    // sums at 32 bits clips to the same value: three INT32_MAX saturate to
                    // INT32_MAX, which clips to 0x7FFFFF.
                    sum += sample(k, ch, i);
                }
                ASSERT_EQ(mixed(mix, ch, i), clip24(sum)) << "channel " << ch << ", frame " << i;
            }
        }
        // For example, with three clients 0x600000+0x600000-0x600000 gives 0x600000. Clipping
        // after the first two would give 0x7FFFFF-0x600000 = 0x1FFFFF instead.
        EXPECT_EQ(mixed(mix, 0, 0), c.expected);
    }
}

TEST(Mix, FirstClientMovesPendingFramesToTheStartWrappedOrNot)
{
    struct
    {
        uint32_t read, pending;
    } const cases[] = {{0, 0}, {0, 5}, {20, 5}, {60, 0}, {60, 7}, {63, 1}, {50, 30}};
    const uint32_t frames = 10;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "read " << c.read << ", pending " << c.pending);
        AudioBuffer mix;
        ASSERT_TRUE(mix.init(kChannels, kMixCapacity));
        fillSentinels(mix);
        setPositions(mix, c.read, (c.read + c.pending) % kMixCapacity);
        // Snapshot taken before mixing, because the waiting frames are moved and their old words
        // may be overwritten.
        const auto before = samplesOf(mix);
        auto a = clientRing(16, 0, frames, [](uint32_t ch, uint32_t i) { return int32_t(ch + i); });
        // Client b reads from 9 in a ring of 16, so its run wraps after 7 frames; client a's run
        // does not wrap.
        auto b = clientRing(16, 9, frames, [](uint32_t, uint32_t i) { return int32_t(100 * i); });

        ASSERT_TRUE(mix.mix(*a, frames, 0, 2));
        ASSERT_TRUE(mix.mix(*b, frames, 1, 2));
        EXPECT_EQ(mix.readPosition(), 0u);
        EXPECT_EQ(mix.writePosition(), c.pending + frames);
        for (uint32_t ch = 0; ch < kChannels; ++ch)
        {
            for (uint32_t i = 0; i < c.pending; ++i)
            {
                ASSERT_EQ(mix.channel(ch)[i], before[ch][(c.read + i) % kMixCapacity]);
            }
            for (uint32_t i = 0; i < frames; ++i)
            {
                // The sums stay far below the rails (at most 3+9+900), so no clipping hides a
                // misplaced frame.
                ASSERT_EQ(mix.channel(ch)[c.pending + i], int32_t(ch + i + 100 * i));
            }
        }
    }
}

TEST(Mix, ShortClientsLeaveNeitherStaleNorUnclippedSamples)
{
    // Each client has either a full period at its level or too few frames (short). The run
    // the period leaves must be the clipped sum of the full clients only, whatever the mix
    // ring held at those positions before.
    struct
    {
        const char* what;
        std::vector<int32_t> levels;
        std::vector<bool> shortClient;
    } const cases[] = {
        {"short first of two", {0x123456, 0x200000}, {true, false}},
        {"short first of three", {0x123456, 0x600000, 0x600000}, {true, false, false}},
        {"short last of two", {0x700000, 0x300000}, {false, true}},
        {"short last of three after an overflowing sum",
         {0x600000, 0x600000, 0x100},
         {false, false, true}},
        {"short last of three below the rail", {-0x600000, -0x600000, 0}, {false, false, true}},
        {"short middle", {0x500000, 0x7FFFFF, 0x500000}, {false, true, false}},
        {"short first and last", {0x111111, 0x7FF000, 0x222222}, {true, false, true}},
        {"all short", {0x300000, 0x300000}, {true, true}},
        {"single short client", {0x300000}, {true}},
    };
    const uint32_t frames = 9;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DebugMessages debug;
        const uint32_t clients = static_cast<uint32_t>(c.levels.size());
        std::vector<std::unique_ptr<AudioBuffer>> rings;
        int64_t sum = 0;
        for (uint32_t k = 0; k < clients; ++k)
        {
            const int32_t level = c.levels[k];
            // Short clients hold frames-1 frames and full ones frames+1. Reading from 30 in a ring
            // of 32 makes every run wrap after two frames.
            rings.push_back(clientRing(32, 30, c.shortClient[k] ? frames - 1 : frames + 1,
                                       [level](uint32_t, uint32_t) { return level; }));
            if (!c.shortClient[k])
            {
                sum += level;
            }
        }
        AudioBuffer mix;
        ASSERT_TRUE(mix.init(kChannels, kMixCapacity));
        for (uint32_t ch = 0; ch < kChannels; ++ch)
        {
            // The stale value is distinct from every expected sum, including the 0 left when all
            // clients are short.
            std::fill_n(mix.channel(ch), kMixCapacity, 0x7ABCDE); // stale samples
        }
        // Two frames are waiting (read 40, write 42); the period's run is expected right after
        // them.
        setPositions(mix, 40, 42);

        for (uint32_t k = 0; k < clients; ++k)
        {
            const uint32_t readBefore = rings[k]->readPosition();
            // A short client makes mix return false and leaves its read position where it was.
            EXPECT_EQ(mix.mix(*rings[k], frames, k, clients), !c.shortClient[k]);
            EXPECT_EQ(rings[k]->readPosition(),
                      c.shortClient[k] ? readBefore : (readBefore + frames) % 32)
                << "a short client is not read";
        }
        EXPECT_TRUE(debug.any("AudioBuffer::mix: output buffer underrun!"));
        EXPECT_EQ(mix.fillLevel(), 2 + frames) << "the run is complete after the last client";
        for (uint32_t ch = 0; ch < kChannels; ++ch)
        {
            for (uint32_t i = 0; i < frames; ++i)
            {
                // In "short last of three after an overflowing sum", 0x600000+0x600000 = 0xC00000
                // must still come out as 0x7FFFFF, even though the last client adds nothing.
                ASSERT_EQ(mixed(mix, ch, 2 + i), clip24(sum))
                    << "channel " << ch << ", frame " << i;
            }
        }
    }
}

TEST(Mix, RunsThatDoNotFitAreRefusedOrMakeRoomWithoutOverwriting)
{
    DebugMessages debug;
    auto client = clientRing(128, 0, 100, [](uint32_t, uint32_t i) { return int32_t(i); });

    // A period as long as the mix ring is refused and changes nothing.
    AudioBuffer small;
    ASSERT_TRUE(small.init(kChannels, 16));
    fillSentinels(small);
    setPositions(small, 3, 7);
    const auto before = samplesOf(small);
    // A period of 16 frames equals the ring's capacity, so mix refuses it: neither ring changes
    // and the client is not read.
    EXPECT_FALSE(small.mix(*client, 16, 0, 1));
    EXPECT_TRUE(debug.any("AudioBuffer::mix: mix buffer too small!"));
    EXPECT_EQ(samplesOf(small), before);
    EXPECT_EQ(small.readPosition(), 3u);
    EXPECT_EQ(small.writePosition(), 7u);
    EXPECT_EQ(client->readPosition(), 0u);

    // Pending frames that leave too little room: the oldest give way, the newest stay in order
    // ahead of the new run, and nothing is written past the ring.
    AudioBuffer mix;
    ASSERT_TRUE(mix.init(kChannels, 16));
    fillSentinels(mix);
    // Read 10 and write 6 in a ring of 16 give 6-10+16 = 12 waiting frames that wrap past the end.
    setPositions(mix, 10, 6); // 12 frames pending, wrapped
    const auto pendingBefore = samplesOf(mix);
    // The test expects a full ring to hold 15 of 16 frames. 12 waiting + 8 new = 20 is too many,
    // so the 5 oldest are dropped and 7 are kept at words 0 to 6, with the run at 7 to 14. The
    // refused call above did not read the client, so the run still starts with the word 0.
    ASSERT_TRUE(mix.mix(*client, 8, 0, 1));
    EXPECT_EQ(mix.readPosition(), 0u);
    EXPECT_EQ(mix.writePosition(), 15u);
    EXPECT_TRUE(mix.isFull());
    for (uint32_t ch = 0; ch < kChannels; ++ch)
    {
        for (uint32_t i = 0; i < 7; ++i) // the newest 7 of the 12 pending frames
        {
            // The newest seven begin at 10+5 = 15 and then wrap to words 0 to 5.
            EXPECT_EQ(mix.channel(ch)[i], pendingBefore[ch][(10 + 5 + i) % 16]);
        }
        for (uint32_t i = 0; i < 8; ++i)
        {
            EXPECT_EQ(mix.channel(ch)[7 + i], int32_t(i));
        }
    }
    EXPECT_TRUE(debug.any("AudioBuffer::mix: mix buffer overrun!"));
}

TEST(Mix, ClientRingsWithFewerChannelsContributeSilence)
{
    AudioBuffer narrow;
    ASSERT_TRUE(narrow.init(2, 16));
    setPositions(narrow, 0, 10);
    // Whole channels are filled, not sentinels, so every frame of the narrow ring is 0x400000.
    std::fill_n(narrow.channel(0), 16, 0x400000);
    std::fill_n(narrow.channel(1), 16, 0x400000);
    auto wide = clientRing(16, 0, 10, [](uint32_t, uint32_t) { return int32_t(0x500000); });

    AudioBuffer mix;
    ASSERT_TRUE(mix.init(kChannels, 32));
    fillSentinels(mix);
    ASSERT_TRUE(mix.mix(narrow, 8, 0, 2));
    ASSERT_TRUE(mix.mix(*wide, 8, 1, 2));
    for (uint32_t i = 0; i < 8; ++i)
    {
        // Channels 0 and 1 get 0x400000+0x500000 = 0x900000, clipped to 0x7FFFFF. Channels 2 and 3
        // have only the wide client's 0x500000.
        EXPECT_EQ(mixed(mix, 0, i), 0x7FFFFF);
        EXPECT_EQ(mixed(mix, 1, i), 0x7FFFFF);
        EXPECT_EQ(mixed(mix, 2, i), 0x500000);
        EXPECT_EQ(mixed(mix, 3, i), 0x500000);
    }
}

TEST(MixerKernels, ClipAndSaturateAtTheRails)
{
    struct
    {
        int64_t value;
        int32_t clipped, saturated;
    } const cases[] = {
        {0, 0, 0},
        {0x7FFFFF, 0x7FFFFF, 0x7FFFFF},
        {0x800000, 0x7FFFFF, 0x800000},
        {-0x800000, -0x800000, -0x800000},
        {-0x800001, -0x800000, -0x800001},
        {int64_t(INT32_MAX) + 1, 0x7FFFFF, INT32_MAX},
        {int64_t(INT32_MIN) - 1, -0x800000, INT32_MIN},
    };
    // The rows show the two ranges: 0x800000 clips to 0x7FFFFF but saturates unchanged, and only
    // values beyond 32 bits are changed by saturateWord.
    for (const auto& c : cases)
    {
        EXPECT_EQ(clipSample(c.value), c.clipped) << c.value;
        EXPECT_EQ(saturateWord(c.value), c.saturated) << c.value;
    }
}
