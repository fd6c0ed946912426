/*
 * Checks the buffer-size preset tables and the tBufferConfig record built on them. presetList
 * copies the array that getBufferSizePresets returns for a rate. The expected lists are slices of
 * one fifteen-entry table, and the slice starts later as the rate rises. applyPreset is tested as
 * a normaliser: it clamps the index, bounds custom frame counts and raises a zero USB length, and
 * it returns false for rates or lengths it refuses. isValid is checked on its own and against each
 * record applyPreset produces, and the last test ties the normalised frame count to
 * sharedBufferSize and a ring length so that neither can exceed 32 bits.
 */
#include <qorx4/BufferPresets.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr uint32_t kCustom = 0xFFFFFFFF;

// Turns the pointer and count pair from getBufferSizePresets into a vector, so a whole list can be
// compared with one EXPECT_EQ.
std::vector<uint32_t> presetList(uint32_t rate)
{
    uint32_t count = 0;
    const uint32_t* first = getBufferSizePresets(rate, count);
    return std::vector<uint32_t>(first, first + count);
}

const std::vector<uint32_t> kAll = {32,  48,  64,   96,   128,  192,  256, 384,
                                    512, 768, 1024, 1526, 2048, 3072, 4096};
// Skipping two entries makes this list start at 64 frames with 13 presets; kFrom128 skips four, so
// it starts at 128 with 11 presets.
const std::vector<uint32_t> kFrom64(kAll.begin() + 2, kAll.end());
const std::vector<uint32_t> kFrom128(kAll.begin() + 4, kAll.end());

// applyPreset accepts only these rates; other rates still map to a preset list, but applyPreset
// returns false for them.
const uint32_t kSupportedRates[] = {44100, 48000, 88200, 96000, 192000};
} // namespace

TEST(BufferPresets, ListOfEachRate)
{
    // Rates up to 48000 get the full list, rates from 48001 to 96000 get the list from 64, and any
    // higher rate gets the list from 128.
    struct
    {
        uint32_t rate;
        // A reference to one of the namespace-scope lists, which outlive this array, so no case
        // copies its list.
        const std::vector<uint32_t>& expected;
    } const cases[] = {
        {44100, kAll},
        {48000, kAll},
        {48001, kFrom64},
        {88200, kFrom64},
        {96000, kFrom64},
        {96001, kFrom128},
        {192000, kFrom128},
        // Rates off the list still get the list of their range.
        {0, kAll},
        {8000, kAll},
        {32000, kAll},
        {64000, kFrom64},
        {176400, kFrom128},
        {384000, kFrom128},
        {0xFFFFFFFF, kFrom128},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(presetList(c.rate), c.expected);
    }
}

TEST(BufferPresets, IndexCountsWithinTheRatesList)
{
    // The same index names a different frame count at each rate.
    struct
    {
        uint32_t rate;
        uint32_t frames;
    } const cases[] = {{44100, 256}, {48000, 256}, {88200, 512}, {96000, 512}, {192000, 1024}};
    for (const auto& c : cases)
    {
        // The record starts at index 0 with zero frames, so the frame count can only come from the
        // preset applied.
        tBufferConfig config{0, 0, 3};
        // Index 6 is 256 in the full list, 512 in the list from 64 and 1024 in the list from 128,
        // which matches the expected frames.
        ASSERT_TRUE(config.applyPreset(6, c.rate, 3));
        EXPECT_EQ(config.frames, c.frames) << c.rate;
    }
}

TEST(BufferPresets, ApplyPresetNormalisesTheRecord)
{
    // At 96000 the list has 13 entries, so index 20 becomes 12 (4096 frames); at 192000 it has 11,
    // so index 11 becomes 10. A custom index keeps the record's own index, and its frames are
    // raised to the rate's first preset (40 becomes 64 at 96000) and capped at 65535. An
    // unsupported rate returns false yet sets frames to 1024, while a USB length above 4 returns
    // false and leaves the record unchanged.
    struct
    {
        const char* what;
        tBufferConfig before;
        uint32_t presetIndex, rate, usbBufferMs;
        bool result;
        tBufferConfig after;
    } const cases[] = {
        {"default configuration", {0, 0, 0}, 6, 44100, 3, true, {6, 256, 3}},
        {"largest preset at 48 kHz", {0, 0, 0}, 14, 48000, 3, true, {14, 4096, 3}},
        {"index beyond the list is clamped", {0, 0, 0}, 20, 96000, 2, true, {12, 4096, 2}},
        {"index beyond the list at 192 kHz", {0, 0, 0}, 11, 192000, 4, true, {10, 4096, 4}},
        {"first preset at 192 kHz", {3, 64, 1}, 0, 192000, 1, true, {0, 128, 1}},
        {"custom raised to the first preset",
         {kCustom, 40, 5},
         kCustom,
         96000,
         0,
         true,
         {kCustom, 64, 1}},
        {"custom keeps the record's index", {6, 40, 5}, kCustom, 96000, 0, true, {6, 64, 1}},
        {"custom size kept", {kCustom, 500, 2}, kCustom, 48000, 4, true, {kCustom, 500, 4}},
        {"custom at the upper bound",
         {kCustom, 65535, 2},
         kCustom,
         48000,
         2,
         true,
         {kCustom, 65535, 2}},
        {"custom above the bound is capped",
         {kCustom, 65536, 2},
         kCustom,
         48000,
         2,
         true,
         {kCustom, 65535, 2}},
        {"custom of 2^32 - 1 frames is capped",
         {kCustom, 0xFFFFFFFF, 2},
         kCustom,
         44100,
         2,
         true,
         {kCustom, 65535, 2}},
        {"unsupported rate", {2, 100, 2}, 3, 32000, 3, false, {2, 1024, 2}},
        {"unsupported rate, custom", {kCustom, 100, 2}, kCustom, 0, 3, false, {kCustom, 1024, 2}},
        {"USB length above 4", {2, 100, 2}, 3, 48000, 5, false, {2, 100, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from a copy, because applyPreset writes into the record even in a case
        // where it returns false.
        tBufferConfig config = c.before;
        EXPECT_EQ(config.applyPreset(c.presetIndex, c.rate, c.usbBufferMs), c.result);
        EXPECT_EQ(config.presetIndex, c.after.presetIndex);
        EXPECT_EQ(config.frames, c.after.frames);
        EXPECT_EQ(config.usbBufferMs, c.after.usbBufferMs);
    }
}

TEST(BufferPresets, IsValidAcceptsOnlyTheFirstElevenPresetsAndBoundedSizes)
{
    // A record is valid when its index is at most 10 or kCustom, its frames run from 32 to 65535
    // and its USB length is at most 4. Frames need not match the index, as {0, 65535, 0} shows.
    struct
    {
        tBufferConfig config;
        bool valid;
    } const cases[] = {
        {{kCustom, 32, 4}, true},      {{10, 1024, 1}, true},
        {{0, 65535, 0}, true},         {{11, 1526, 1}, false},
        {{kCustom - 1, 64, 1}, false}, {{0, 31, 1}, false},
        {{0, 32, 5}, false},           {{kCustom, 65536, 1}, false},
        {{14, 4096, 3}, false},        {{kCustom, 0xFFFFFFFF, 1}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.config.presetIndex << "/" << c.config.frames << "/"
                                        << c.config.usbBufferMs);
        EXPECT_EQ(c.config.isValid(), c.valid);
    }
}

TEST(BufferPresets, EveryAppliedPresetComesFromTheListAndPassesIsValidUpToIndexTen)
{
    for (uint32_t rate : kSupportedRates)
    {
        const std::vector<uint32_t> list = presetList(rate);
        // Indices up to 19 run past the end of every list, so the clamp is hit at all five rates.
        for (uint32_t index = 0; index < 20; ++index)
        {
            for (uint32_t ms = 0; ms <= 4; ++ms)
            {
                SCOPED_TRACE(testing::Message()
                             << rate << " Hz, index " << index << ", " << ms << " ms");
                tBufferConfig config{kCustom, 0, 0};
                ASSERT_TRUE(config.applyPreset(index, rate, ms));
                // Mirrors the clamp: an index past the end maps to the last entry, so 15 at 44100
                // becomes 14.
                const uint32_t used = index < list.size() ? index : uint32_t(list.size() - 1);
                EXPECT_EQ(config.presetIndex, used);
                EXPECT_EQ(config.frames, list[used]);
                // A USB length of 0 is stored as 1, and lengths 1 to 4 are kept.
                EXPECT_EQ(config.usbBufferMs, ms == 0 ? 1u : ms);
                // The longest list has 15 entries, so indices 11 to 14 at 44100 and 48000 give
                // records that isValid rejects.
                EXPECT_EQ(config.isValid(), used <= 10);
            }
        }
    }
}

TEST(BufferPresets, NoNormalisedCustomSizeCanOverflowABufferOrRing)
{
    // Whatever frame count a caller sends, the normalised record keeps the shared buffer within
    // its 32-bit size word and the largest ring (four milliseconds at 192 kHz plus four
    // periods) within 32 bits.
    for (uint32_t frames : {0u, 31u, 4096u, 65535u, 65536u, 1u << 20, 0x40000000u, 0xFFFFFFFFu})
    {
        for (uint32_t rate : kSupportedRates)
        {
            tBufferConfig config{kCustom, frames, 1};
            ASSERT_TRUE(config.applyPreset(kCustom, rate, 1));
            EXPECT_TRUE(config.isValid());
            EXPECT_LE(sharedBufferSize(0, 4, config.frames), uint64_t{UINT32_MAX});
            // Four milliseconds of samples, rounded to the nearest sample by the +500, plus four
            // periods. At 192000 that is (768000 + 500) / 1000 = 768, and at the 65535 cap the
            // ring holds 768 + 262140 words.
            const uint64_t ring = (uint64_t{rate} * 4 + 500) / 1000 + 4 * uint64_t{config.frames};
            EXPECT_LE(ring * sizeof(int32_t), uint64_t{UINT32_MAX});
        }
    }
}
