// The mix's run kernels and AudioBuffer::mix over runs of every length and alignment, with words
// of every value class, against sums worked out here in 64 bits: earlier clients' sums saturate
// at 32 bits, the last client's sum is clipped to 24 bits. On every instruction-set path.
#include "AudioTestSupport.h"
#include "KernelPathParam.h"

#include <qorx4/AudioBuffer.h>
#include <qorx4/Mixer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace
{

int32_t clipped(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, -0x800000, 0x7FFFFF));
}

int32_t saturated(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Rails and their neighbours at 24 and 32 bits, values whose sums cross them, and ordinary
// values. Seventeen entries, so steps of 3 and 7 pair every class with every other.
const int32_t VALUE_CLASSES[] = {0,         1,         -1,         0x7FFFFF,    0x800000,
                                 -0x800000, -0x800001, 0x3FFFFF,   0x400000,    -0x400000,
                                 INT32_MAX, INT32_MIN, 0x40000000, -0x40000000, 0x7FFFFFFE,
                                 0x123456,  -0x654321};
constexpr uint32_t CLASS_COUNT = sizeof(VALUE_CLASSES) / sizeof(VALUE_CLASSES[0]);

struct Kernel
{
    const char* name;
    void (*run)(int32_t* dst, const int32_t* src, uint32_t count); // src unused for clip
    int32_t (*expected)(int32_t dst, int32_t src);
};

void clipRun(int32_t* dst, const int32_t*, uint32_t count)
{
    mixClip(dst, count);
}

const Kernel KERNELS[] = {
    {"mixCopyClipped", mixCopyClipped, [](int32_t, int32_t s) { return clipped(s); }},
    {"mixAdd", mixAdd, [](int32_t d, int32_t s) { return saturated(int64_t{d} + s); }},
    {"mixAddClipped", mixAddClipped, [](int32_t d, int32_t s) { return clipped(int64_t{d} + s); }},
    {"mixClip", clipRun, [](int32_t d, int32_t) { return clipped(d); }},
};

constexpr int32_t GUARD = 0x5EADBEEF;
constexpr uint32_t MAX_RUN = 40;

// Runs `count` words at `offset` into arrays with guard words around, and checks every result
// word and every guard.
void checkRun(const Kernel& kernel, uint32_t offset, const std::vector<int32_t>& dstWords,
              const std::vector<int32_t>& srcWords)
{
    const uint32_t count = static_cast<uint32_t>(dstWords.size());
    std::vector<int32_t> dst(offset + count + 8, GUARD);
    std::vector<int32_t> src(offset + count + 8, GUARD);
    std::copy(dstWords.begin(), dstWords.end(), dst.begin() + offset);
    std::copy(srcWords.begin(), srcWords.end(), src.begin() + offset);

    kernel.run(dst.data() + offset, src.data() + offset, count);
    for (uint32_t i = 0; i < dst.size(); ++i)
    {
        if (i < offset || i >= offset + count)
        {
            ASSERT_EQ(dst[i], GUARD) << "word " << i << " lies outside the run";
        }
        else
        {
            ASSERT_EQ(dst[i], kernel.expected(dstWords[i - offset], srcWords[i - offset]))
                << "word " << i - offset << " of " << count << ": " << dstWords[i - offset]
                << " and " << srcWords[i - offset];
        }
    }
    for (uint32_t i = 0; i < src.size(); ++i)
    {
        if (i < offset || i >= offset + count)
        {
            ASSERT_EQ(src[i], GUARD);
        }
        else
        {
            ASSERT_EQ(src[i], srcWords[i - offset]) << "the source is only read";
        }
    }
}

// On every instruction-set path of the kernels.
class MixRunKernels : public ::testing::TestWithParam<KernelPaths::ePath>
{
protected:
    void SetUp() override { QX_PIN_KERNEL_PATH(GetParam()); }

    std::optional<qxtest::PinnedKernelPath> m_pinnedPath;
};
class MixRuns : public MixRunKernels
{
};

// Every length up to 40 at every word alignment, every pair of value classes.
TEST_P(MixRunKernels, MatchTheWordByWordSums)
{
    for (const Kernel& kernel : KERNELS)
    {
        for (uint32_t count = 0; count <= MAX_RUN; ++count)
        {
            for (uint32_t offset = 0; offset < 4; ++offset)
            {
                for (uint32_t shift = 0; shift < CLASS_COUNT; ++shift)
                {
                    SCOPED_TRACE(testing::Message()
                                 << kernel.name << ", " << count << " words at offset " << offset
                                 << ", shift " << shift);
                    std::vector<int32_t> dst(count), src(count);
                    for (uint32_t i = 0; i < count; ++i)
                    {
                        dst[i] = VALUE_CLASSES[(7 * i + shift) % CLASS_COUNT];
                        src[i] = VALUE_CLASSES[(3 * i + 2 * shift) % CLASS_COUNT];
                    }
                    checkRun(kernel, offset, dst, src);
                }
            }
        }
    }
}

// Ordinary words with one word that needs clipping or saturating, at every place of every run:
// the one word must be treated however the words around it are.
TEST_P(MixRunKernels, OneWordBeyondTheRailsAnywhereInARun)
{
    const std::pair<int32_t, int32_t> odd[] = {
        {0x7FFFFF, 1},                     // sum one above the top rail
        {-0x800000, -1},                   // one below the bottom rail
        {0x900000, 0},                     // beyond 24 bits on its own
        {INT32_MAX, INT32_MAX},            // the sum wraps upwards
        {INT32_MIN, -0x40000000},          // the sum wraps downwards
        {0x7FFFFFFF, int32_t(0x80000001)}, // far apart, in range together
    };
    for (const Kernel& kernel : KERNELS)
    {
        for (const auto& [oddDst, oddSrc] : odd)
        {
            for (uint32_t count = 1; count <= 36; ++count)
            {
                for (uint32_t at = 0; at < count; ++at)
                {
                    SCOPED_TRACE(testing::Message()
                                 << kernel.name << ", " << oddDst << " and " << oddSrc
                                 << " at word " << at << " of " << count);
                    std::vector<int32_t> dst(count), src(count);
                    for (uint32_t i = 0; i < count; ++i)
                    {
                        dst[i] = static_cast<int32_t>(0x10000 * i) - 0x200000;
                        src[i] = 0x1234 - static_cast<int32_t>(0x800 * i);
                    }
                    dst[at] = oddDst;
                    src[at] = oddSrc;
                    // mixCopyClipped reads only src and mixClip only dst: give both the odd word.
                    if (kernel.run == mixCopyClipped)
                    {
                        src[at] = oddDst;
                    }
                    checkRun(kernel, at % 4, dst, src);
                }
            }
        }
    }
}

// AudioBuffer::mix of 1 to 4 clients whose rings wrap at every offset, for periods of every
// length up to 12 frames: the mix ring holds each channel's folded sum.
TEST_P(MixRuns, ClientRingsWrappingAtEveryOffset)
{
    constexpr uint32_t CHANNELS = 4;
    constexpr uint32_t CLIENT_CAPACITY = 13;
    constexpr uint32_t MIX_CAPACITY = 32;
    auto word = [](uint32_t client, uint32_t ch, uint32_t frame)
    { return VALUE_CLASSES[(5 * frame + 3 * ch + 7 * client) % CLASS_COUNT]; };

    for (uint32_t clients = 1; clients <= 4; ++clients)
    {
        for (uint32_t frames = 1; frames <= 12; ++frames)
        {
            for (uint32_t read = 0; read < CLIENT_CAPACITY; ++read)
            {
                SCOPED_TRACE(testing::Message() << clients << " clients, " << frames
                                                << " frames, client rings read at " << read);
                std::vector<std::unique_ptr<AudioBuffer>> rings;
                for (uint32_t k = 0; k < clients; ++k)
                {
                    // Each client's run starts at a different offset of its arrays.
                    const uint32_t start = (read + 3 * k) % CLIENT_CAPACITY;
                    auto ring = std::make_unique<AudioBuffer>();
                    ASSERT_TRUE(ring->init(CHANNELS, CLIENT_CAPACITY));
                    fillSentinels(*ring);
                    setPositions(*ring, start, (start + frames) % CLIENT_CAPACITY);
                    for (uint32_t ch = 0; ch < CHANNELS; ++ch)
                    {
                        for (uint32_t i = 0; i < frames; ++i)
                        {
                            ring->channel(ch)[(start + i) % CLIENT_CAPACITY] = word(k, ch, i);
                        }
                    }
                    rings.push_back(std::move(ring));
                }
                AudioBuffer mix;
                ASSERT_TRUE(mix.init(CHANNELS, MIX_CAPACITY));
                fillSentinels(mix);
                // 0 to 5 frames wait in the mix ring (usually the one an OUT request began); the
                // run starts behind them once they are moved to the start.
                const uint32_t waiting = read % 6;
                setPositions(mix, 20, 20 + waiting);

                for (uint32_t k = 0; k < clients; ++k)
                {
                    ASSERT_TRUE(mix.mix(*rings[k], frames, k, clients));
                    EXPECT_TRUE(rings[k]->isEmpty());
                }
                ASSERT_EQ(mix.readPosition(), 0u);
                ASSERT_EQ(mix.writePosition(), waiting + frames);
                for (uint32_t ch = 0; ch < CHANNELS; ++ch)
                {
                    for (uint32_t i = 0; i < waiting; ++i)
                    {
                        ASSERT_EQ(mix.channel(ch)[i], sentinel(ch, 20 + i)) << "waiting frame";
                    }
                    for (uint32_t i = 0; i < frames; ++i)
                    {
                        int64_t sum = word(0, ch, i);
                        for (uint32_t k = 1; k < clients; ++k)
                        {
                            sum = k + 1 < clients ? saturated(sum + word(k, ch, i))
                                                  : sum + word(k, ch, i);
                        }
                        ASSERT_EQ(mix.channel(ch)[waiting + i], clipped(sum))
                            << "channel " << ch << ", frame " << i;
                    }
                    for (uint32_t i = waiting + frames; i < 20; ++i)
                    {
                        ASSERT_EQ(mix.channel(ch)[i], sentinel(ch, i)) << "beyond the run";
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelPaths, MixRunKernels, ::testing::ValuesIn(qxtest::ALL_KERNEL_PATHS),
                         qxtest::kernelPathName);
INSTANTIATE_TEST_SUITE_P(KernelPaths, MixRuns, ::testing::ValuesIn(qxtest::ALL_KERNEL_PATHS),
                         qxtest::kernelPathName);

} // namespace
