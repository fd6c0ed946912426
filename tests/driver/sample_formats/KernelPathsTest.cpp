// The instruction-set paths of the kernels: the best one this processor offers is the one chosen,
// and every path encodes random words into exactly the bytes the scalar path gives, for runs of
// every length from every ring position.
#include "CodecTestSupport.h"
#include "KernelPathParam.h"

#include <qorx4/KernelPaths.h>
#include <qorx4/Mixer.h>

#include <random>

using namespace fmtmodel;
using namespace USBAudioFormat;

namespace
{

TEST(KernelPathChoice, TheBestPathOfferedIsChosenAndActive)
{
    KernelPaths::ePath best = KernelPaths::PATH_SCALAR;
    for (KernelPaths::ePath path : qxtest::ALL_KERNEL_PATHS)
    {
        if (KernelPaths::isAvailable(path))
        {
            best = path;
        }
    }
    EXPECT_EQ(KernelPaths::chosen(), best);
    EXPECT_EQ(KernelPaths::active(), KernelPaths::chosen());
    EXPECT_TRUE(KernelPaths::isAvailable(KernelPaths::PATH_SCALAR));
#if defined(__SSE2__)
    EXPECT_TRUE(KernelPaths::isAvailable(KernelPaths::PATH_SSE2)) << "SSE2 is part of the target";
#endif
    EXPECT_FALSE(KernelPaths::use(static_cast<KernelPaths::ePath>(KernelPaths::PATH_COUNT)));
    EXPECT_EQ(KernelPaths::active(), KernelPaths::chosen());
}

constexpr uint32_t CHANNELS = 4;
constexpr uint32_t CAPACITY = 61;
constexpr uint32_t FRAME_BYTES = 16;

// The bytes a Vemba2 request of `frames` frames gets from a ring of random words (bits 24-31
// random too) that starts at `position`, on the active path.
std::vector<uint8_t> encodeRandomRun(uint32_t seed, uint32_t position, uint32_t frames)
{
    std::mt19937 random(seed);
    AudioBuffer ring;
    ring.init(CHANNELS, CAPACITY);
    for (uint32_t ch = 0; ch < CHANNELS; ++ch)
    {
        for (uint32_t f = 0; f < CAPACITY; ++f)
        {
            ring.channel(ch)[f] = static_cast<int32_t>(random());
        }
    }
    ring.advanceRead(position);
    ring.advanceWrite(position + frames + 1);
    std::vector<uint8_t> bytes(frames * FRAME_BYTES, 0xEE);
    const tIsocPacket packet{0, static_cast<uint32_t>(bytes.size()), 0};
    const tIsocRequest request{bytes.data(),
                               static_cast<uint32_t>(bytes.size()),
                               static_cast<uint32_t>(bytes.size()),
                               0,
                               1,
                               &packet};
    if (!encodeVemba2(CHANNELS, request, ring))
    {
        return {};
    }
    return bytes;
}

class KernelPathsMatchScalar : public CodecTest,
                               public ::testing::WithParamInterface<KernelPaths::ePath>
{
};

TEST_P(KernelPathsMatchScalar, Vemba2OfRandomWords)
{
    uint32_t seed = 1;
    for (uint32_t frames = 1; frames <= 40; ++frames)
    {
        for (uint32_t position = 0; position < CAPACITY; position += 3, ++seed)
        {
            std::vector<uint8_t> expected;
            {
                qxtest::PinnedKernelPath scalar(KernelPaths::PATH_SCALAR);
                expected = encodeRandomRun(seed, position, frames);
            }
            qxtest::PinnedKernelPath path(GetParam());
            if (!path.isActive())
            {
                GTEST_SKIP() << "this processor has no " << KernelPaths::name(GetParam())
                             << " path";
            }
            ASSERT_FALSE(expected.empty());
            ASSERT_EQ(hex(encodeRandomRun(seed, position, frames)), hex(expected))
                << frames << " frames from position " << position;
        }
    }
}

// The mix kernels of random words, sums far beyond the rails among them.
TEST_P(KernelPathsMatchScalar, MixKernelsOfRandomWords)
{
    using Kernel = void (*)(int32_t*, const int32_t*, uint32_t);
    const Kernel kernels[] = {mixCopyClipped, mixAdd, mixAddClipped};
    std::mt19937 random(7);
    for (Kernel kernel : kernels)
    {
        for (uint32_t count = 0; count <= 70; ++count)
        {
            std::vector<int32_t> dst(count), src(count);
            for (uint32_t i = 0; i < count; ++i)
            {
                // Half of the words within 24 bits, half anywhere in 32.
                dst[i] = static_cast<int32_t>(random()) >> ((random() & 1) ? 8 : 0);
                src[i] = static_cast<int32_t>(random()) >> ((random() & 1) ? 8 : 0);
            }
            std::vector<int32_t> expected = dst;
            {
                qxtest::PinnedKernelPath scalar(KernelPaths::PATH_SCALAR);
                kernel(expected.data(), src.data(), count);
            }
            qxtest::PinnedKernelPath path(GetParam());
            if (!path.isActive())
            {
                GTEST_SKIP() << "this processor has no " << KernelPaths::name(GetParam())
                             << " path";
            }
            kernel(dst.data(), src.data(), count);
            ASSERT_EQ(dst, expected) << count << " words";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KernelPaths, KernelPathsMatchScalar,
                         ::testing::ValuesIn(qxtest::ALL_KERNEL_PATHS), qxtest::kernelPathName);

} // namespace
