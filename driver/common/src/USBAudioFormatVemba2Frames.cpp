// Whole Vemba2 frames of four channels, the device's own stream and the codecs' hot path.
//
// A frame is 16 bytes: high, middle and low bytes of channels 0 and 2 by rows, markers 0 and 2,
// then the same for channels 1 and 3 with markers 1 and 3. On x86-64 four frames are built at a
// time in 128-bit registers, by the path KernelPaths has active:
// - SSE2 (part of the baseline, no build flag needed): interleaving the bytes of the two channels
//   of a half gives, per frame, the 16-bit rows low, middle, high, top bits; a word shuffle puts
//   them in the order high, middle, low, the marker row replaces the top bits, and the halves of
//   each frame are joined: 16 shuffles per four frames.
// - SSSE3: the four channels' words of two frames are interleaved first, which leaves each frame
//   whole in one register with its rows out of order; one byte shuffle (pshufb) orders it and
//   clears the marker row, which an or fills: 12 shuffles per four frames. A single frame is
//   one shuffle of the four channels' words.
// - AVX2: the SSSE3 steps on eight frames at once, four in each half of the registers, whose
//   halves are then put in frame order.
// A run of fewer than four frames, the scalar path and every other target take the word-by-word
// form.
//
// On the AVX2 path the frames of a mix are built the same way from the clipped sums of the
// clients' words, summed in the registers the frames are built from
// (writeVemba2FourChannelMixedFrames); the other paths sum word by word.
#include "MixVectors.h"
#include "USBAudioFormatDetail.h"

#include <qorx4/KernelPaths.h>

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#define QX_VEMBA2_SSE2 1
#else
#define QX_VEMBA2_SSE2 0
#endif

namespace USBAudioFormat::DETAIL
{
namespace
{

constexpr uint32_t FRAME_BYTES = 16;

#if QX_VEMBA2_SSE2

inline __m128i load(const int32_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Per frame, 16-bit rows low, middle, high, top bits (two channels each) become high, middle,
// low, marker.
inline __m128i orderRows(__m128i rows, __m128i markers)
{
    constexpr int HIGH_MIDDLE_LOW_TOP = _MM_SHUFFLE(3, 0, 1, 2);
    const __m128i ordered =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(rows, HIGH_MIDDLE_LOW_TOP), HIGH_MIDDLE_LOW_TOP);
    const __m128i sampleRows = _mm_set1_epi64x(0x0000FFFFFFFFFFFF);
    return _mm_or_si128(_mm_and_si128(ordered, sampleRows), markers);
}

// Four frames from the words at ch0[0..3] .. ch3[0..3].
inline void writeFourFrames(uint8_t* out, const int32_t* ch0, const int32_t* ch1,
                            const int32_t* ch2, const int32_t* ch3)
{
    const __m128i markersEven = _mm_set1_epi64x(0x0200000000000000); // bytes 0, 2 in row 3
    const __m128i markersOdd = _mm_set1_epi64x(0x0301000000000000);  // bytes 1, 3 in row 3
    const __m128i a0 = load(ch0), a1 = load(ch1), a2 = load(ch2), a3 = load(ch3);
    // frames 0 and 1 (lo) and 2 and 3 (hi) of the halves
    const __m128i evenLo = orderRows(_mm_unpacklo_epi8(a0, a2), markersEven);
    const __m128i evenHi = orderRows(_mm_unpackhi_epi8(a0, a2), markersEven);
    const __m128i oddLo = orderRows(_mm_unpacklo_epi8(a1, a3), markersOdd);
    const __m128i oddHi = orderRows(_mm_unpackhi_epi8(a1, a3), markersOdd);
    auto* frames = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(frames + 0, _mm_unpacklo_epi64(evenLo, oddLo));
    _mm_storeu_si128(frames + 1, _mm_unpackhi_epi64(evenLo, oddLo));
    _mm_storeu_si128(frames + 2, _mm_unpacklo_epi64(evenHi, oddHi));
    _mm_storeu_si128(frames + 3, _mm_unpackhi_epi64(evenHi, oddHi));
}

// The same four frames with byte shuffles, from the words a0 .. a3 of channels 0 .. 3.
__attribute__((target("ssse3"), always_inline)) inline void
writeFourFramesOfWordsSsse3(uint8_t* out, __m128i a0, __m128i a1, __m128i a2, __m128i a3)
{
    // A frame's register holds, per byte of a word, channels 0 and 2 side by side, then 1 and 3:
    // bytes 0-7 are the low, middle, high and top bytes of the even pair, bytes 8-15 the odd
    // pair's. The frame wants high, middle, low and the marker row (cleared here) of each.
    const __m128i order = _mm_setr_epi8(4, 5, 2, 3, 0, 1, -1, -1, 12, 13, 10, 11, 8, 9, -1, -1);
    const __m128i markers = _mm_set_epi64x(0x0301000000000000, 0x0200000000000000);
    const __m128i first01 = _mm_unpacklo_epi32(a0, a1);  // channels 0, 1 of frames 0, 1
    const __m128i second01 = _mm_unpacklo_epi32(a2, a3); // channels 2, 3 of frames 0, 1
    const __m128i first23 = _mm_unpackhi_epi32(a0, a1);
    const __m128i second23 = _mm_unpackhi_epi32(a2, a3);
    auto* frames = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(
        frames + 0,
        _mm_or_si128(_mm_shuffle_epi8(_mm_unpacklo_epi8(first01, second01), order), markers));
    _mm_storeu_si128(
        frames + 1,
        _mm_or_si128(_mm_shuffle_epi8(_mm_unpackhi_epi8(first01, second01), order), markers));
    _mm_storeu_si128(
        frames + 2,
        _mm_or_si128(_mm_shuffle_epi8(_mm_unpacklo_epi8(first23, second23), order), markers));
    _mm_storeu_si128(
        frames + 3,
        _mm_or_si128(_mm_shuffle_epi8(_mm_unpackhi_epi8(first23, second23), order), markers));
}

__attribute__((target("ssse3"), always_inline)) inline void
writeFourFramesSsse3(uint8_t* out, const int32_t* ch0, const int32_t* ch1, const int32_t* ch2,
                     const int32_t* ch3)
{
    writeFourFramesOfWordsSsse3(out, load(ch0), load(ch1), load(ch2), load(ch3));
}

// Eight frames from the words a0 .. a3 of channels 0 .. 3, two frames per register in frame
// order: the SSSE3 steps leave frames 0 and 4, 1 and 5, 2 and 6, 3 and 7 in the halves of four
// registers, whose halves are then swapped into place.
__attribute__((target("avx2"), always_inline)) inline void
eightFramesOfWordsAvx2(__m256i a0, __m256i a1, __m256i a2, __m256i a3, __m256i (&pairs)[4])
{
    const __m256i order = _mm256_setr_epi8(4, 5, 2, 3, 0, 1, -1, -1, 12, 13, 10, 11, 8, 9, -1, -1,
                                           4, 5, 2, 3, 0, 1, -1, -1, 12, 13, 10, 11, 8, 9, -1, -1);
    const __m256i markers = _mm256_set_epi64x(0x0301000000000000, 0x0200000000000000,
                                              0x0301000000000000, 0x0200000000000000);
    const __m256i first01 = _mm256_unpacklo_epi32(a0, a1);
    const __m256i second01 = _mm256_unpacklo_epi32(a2, a3);
    const __m256i first23 = _mm256_unpackhi_epi32(a0, a1);
    const __m256i second23 = _mm256_unpackhi_epi32(a2, a3);
    const __m256i frames04 = _mm256_or_si256(
        _mm256_shuffle_epi8(_mm256_unpacklo_epi8(first01, second01), order), markers);
    const __m256i frames15 = _mm256_or_si256(
        _mm256_shuffle_epi8(_mm256_unpackhi_epi8(first01, second01), order), markers);
    const __m256i frames26 = _mm256_or_si256(
        _mm256_shuffle_epi8(_mm256_unpacklo_epi8(first23, second23), order), markers);
    const __m256i frames37 = _mm256_or_si256(
        _mm256_shuffle_epi8(_mm256_unpackhi_epi8(first23, second23), order), markers);
    pairs[0] = _mm256_permute2x128_si256(frames04, frames15, 0x20);
    pairs[1] = _mm256_permute2x128_si256(frames26, frames37, 0x20);
    pairs[2] = _mm256_permute2x128_si256(frames04, frames15, 0x31);
    pairs[3] = _mm256_permute2x128_si256(frames26, frames37, 0x31);
}

__attribute__((target("avx2"), always_inline)) inline void
writeEightFramesOfWordsAvx2(uint8_t* out, __m256i a0, __m256i a1, __m256i a2, __m256i a3)
{
    __m256i pairs[4];
    eightFramesOfWordsAvx2(a0, a1, a2, a3, pairs);
    auto* frames = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(frames + 0, pairs[0]);
    _mm256_storeu_si256(frames + 1, pairs[1]);
    _mm256_storeu_si256(frames + 2, pairs[2]);
    _mm256_storeu_si256(frames + 3, pairs[3]);
}

// One frame with one byte shuffle: the four words side by side hold every byte the frame needs.
__attribute__((target("ssse3"), always_inline)) inline __m128i frameOfWordsSsse3(__m128i words)
{
    const __m128i order = _mm_setr_epi8(2, 10, 1, 9, 0, 8, -1, -1, 6, 14, 5, 13, 4, 12, -1, -1);
    const __m128i markers = _mm_set_epi64x(0x0301000000000000, 0x0200000000000000);
    return _mm_or_si128(_mm_shuffle_epi8(words, order), markers);
}

__attribute__((target("ssse3"))) void writeOneFrameSsse3(uint8_t* out, int32_t* const* channel,
                                                         uint32_t pos)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     frameOfWordsSsse3(_mm_setr_epi32(channel[0][pos], channel[1][pos],
                                                      channel[2][pos], channel[3][pos])));
}

// A run of at least four frames in blocks of four; the last block ends with the run and covers
// frames already written, which get the same bytes again.
template <void (*WRITE_FOUR)(uint8_t*, const int32_t*, const int32_t*, const int32_t*,
                             const int32_t*)>
inline void writeBlocks(uint8_t* out, int32_t* const* channel, uint32_t pos, uint32_t frames)
{
    const int32_t* ch0 = channel[0] + pos;
    const int32_t* ch1 = channel[1] + pos;
    const int32_t* ch2 = channel[2] + pos;
    const int32_t* ch3 = channel[3] + pos;
    uint32_t f = 0;
    for (; f + 4 <= frames; f += 4)
    {
        WRITE_FOUR(out + 16 * f, ch0 + f, ch1 + f, ch2 + f, ch3 + f);
    }
    if (f != frames)
    {
        f = frames - 4;
        WRITE_FOUR(out + 16 * f, ch0 + f, ch1 + f, ch2 + f, ch3 + f);
    }
}

__attribute__((target("ssse3"))) void writeBlocksSsse3(uint8_t* out, int32_t* const* channel,
                                                       uint32_t pos, uint32_t frames)
{
    // writeBlocks, spelled out so that the block writer is inlined with the SSSE3 target.
    const int32_t* ch0 = channel[0] + pos;
    const int32_t* ch1 = channel[1] + pos;
    const int32_t* ch2 = channel[2] + pos;
    const int32_t* ch3 = channel[3] + pos;
    uint32_t f = 0;
    for (; f + 4 <= frames; f += 4)
    {
        writeFourFramesSsse3(out + 16 * f, ch0 + f, ch1 + f, ch2 + f, ch3 + f);
    }
    if (f != frames)
    {
        f = frames - 4;
        writeFourFramesSsse3(out + 16 * f, ch0 + f, ch1 + f, ch2 + f, ch3 + f);
    }
}

__attribute__((target("avx2"))) void writeBlocksAvx2(uint8_t* out, int32_t* const* channel,
                                                     uint32_t pos, uint32_t frames)
{
    const int32_t* ch0 = channel[0] + pos;
    const int32_t* ch1 = channel[1] + pos;
    const int32_t* ch2 = channel[2] + pos;
    const int32_t* ch3 = channel[3] + pos;
    if (frames < 8)
    {
        writeBlocksSsse3(out, channel, pos, frames);
        return;
    }
    // Blocks of eight; the last one ends with the run, as in writeBlocks.
    for (uint32_t f = 0;; f += 8)
    {
        f = f + 8 <= frames ? f : frames - 8;
        writeEightFramesOfWordsAvx2(out + 16 * f, MixVectors::load8(ch0 + f),
                                    MixVectors::load8(ch1 + f), MixVectors::load8(ch2 + f),
                                    MixVectors::load8(ch3 + f));
        if (f + 8 == frames)
        {
            break;
        }
    }
}

// Mixed frames: s[ch][k] is source k's run of channel ch (tMixRuns).
using tSourceRuns = const int32_t* const (*)[AudioBuffer::MAX_MIX_GROUP];

// Blocks of four (runs of four to seven frames on the AVX2 path), eight; the last one ends with
// the run and covers frames already written, which get the same bytes again.
template <uint32_t N>
__attribute__((target("ssse3"))) void writeMixedBlocksSsse3(uint8_t* out, tSourceRuns s,
                                                            uint32_t offset, uint32_t frames)
{
    for (uint32_t f = 0;; f += 4)
    {
        f = f + 4 <= frames ? f : frames - 4;
        const uint32_t at = offset + f;
        writeFourFramesOfWordsSsse3(
            out + 16 * f, MixVectors::clippedSum<N>(s[0], at), MixVectors::clippedSum<N>(s[1], at),
            MixVectors::clippedSum<N>(s[2], at), MixVectors::clippedSum<N>(s[3], at));
        if (f + 4 == frames)
        {
            break;
        }
    }
}

// The AVX2 sums of N sources come out raised by N x WITHIN_BIAS: each source word is loaded with
// the bias already added, which the test for words within needs, and the raised words are summed
// as they are. Since the bias is a multiple of 2^24, a raised sum has the bits 0-23 of the sum,
// the only ones a frame sends; the words that go into the mix ring are lowered again.
template <uint32_t N>
constexpr int32_t RAISED_BY = static_cast<int32_t>(N) * MixVectors::WITHIN_BIAS;
// A raised word within is below 2 x WITHIN_BIAS; a full group of them sums to less than 2^31.
static_assert(AudioBuffer::MAX_MIX_GROUP * 2 * int64_t{MixVectors::WITHIN_BIAS} <= int64_t{1}
                                                                                       << 31);

// clip24 of a sum raised by N x WITHIN_BIAS, raised as well: integer minimum and maximum, which
// AVX2 has, against the raised rails.
template <uint32_t N>
__attribute__((target("avx2"), always_inline)) inline __m256i clipRaised24x8(__m256i x)
{
    return _mm256_min_epi32(_mm256_max_epi32(x, _mm256_set1_epi32(SAMPLE_MIN + RAISED_BY<N>)),
                            _mm256_set1_epi32(SAMPLE_MAX + RAISED_BY<N>));
}

// The clipped saturating chain of the N sources' words f .. f + 7 of every channel, raised as
// mixedWords8 gives its sums, apart from the usual way so that the words it reads again are not
// kept in registers (or spilled) there.
template <uint32_t N>
__attribute__((target("avx2"), noinline, cold)) void saturatedWords8(tSourceRuns s, uint32_t f,
                                                                     __m256i (&sum)[4])
{
#pragma GCC unroll 4
    for (uint32_t ch = 0; ch < 4; ++ch)
    {
        __m256i chain = MixVectors::load8(s[ch][0] + f);
#pragma GCC unroll 8
        for (uint32_t k = 1; k < N; ++k)
        {
            chain = MixVectors::addSaturated8(chain, MixVectors::load8(s[ch][k] + f));
        }
        const __m256i clipped = _mm256_min_epi32(
            _mm256_max_epi32(chain, _mm256_set1_epi32(SAMPLE_MIN)), _mm256_set1_epi32(SAMPLE_MAX));
        sum[ch] = _mm256_add_epi32(clipped, _mm256_set1_epi32(RAISED_BY<N>));
    }
}

// The clipped sums of those words, raised by N x WITHIN_BIAS: the sums of the raised words, kept
// when every word of the four channels is within (one test for all of them), else the saturating
// chain. A raised word is within when its bits 28-31 are clear, and up to eight of them sum
// without leaving 31 bits. Each channel's sum is clipped as soon as it is complete, so that only
// the clipped sums stay in registers until the test.
template <uint32_t N>
__attribute__((target("avx2"), always_inline)) inline void mixedWords8(tSourceRuns s, uint32_t f,
                                                                       __m256i (&sum)[4])
{
    static_assert(N >= 1 && N <= AudioBuffer::MAX_MIX_GROUP);
    const __m256i bias = _mm256_set1_epi32(MixVectors::WITHIN_BIAS);
    __m256i biasedWords = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (uint32_t ch = 0; ch < 4; ++ch)
    {
        __m256i raised = _mm256_add_epi32(MixVectors::load8(s[ch][0] + f), bias);
        biasedWords = _mm256_or_si256(biasedWords, raised);
#pragma GCC unroll 8
        for (uint32_t k = 1; k < N; ++k)
        {
            const __m256i x = _mm256_add_epi32(MixVectors::load8(s[ch][k] + f), bias);
            biasedWords = _mm256_or_si256(biasedWords, x);
            raised = _mm256_add_epi32(raised, x);
        }
        sum[ch] = clipRaised24x8<N>(raised);
        // Keeps the compiler from regrouping the or-chain into one tree after every load, which
        // keeps all the loaded words alive at once and spills them.
        __asm__("" : "+x"(biasedWords));
    }
    const __m256i outside = _mm256_set1_epi32(static_cast<int32_t>(0xF0000000u));
    if (__builtin_expect(!_mm256_testz_si256(biasedWords, outside), 0))
    {
        // Into other words, so that the usual sums need not be kept in memory for the call.
        __m256i chain[4];
        saturatedWords8<N>(s, f, chain);
        sum[0] = chain[0];
        sum[1] = chain[1];
        sum[2] = chain[2];
        sum[3] = chain[3];
    }
}

template <uint32_t N>
__attribute__((target("avx2"))) void writeMixedBlocksAvx2(uint8_t* out, tSourceRuns s,
                                                          uint32_t offset, uint32_t frames)
{
    if (frames < 8)
    {
        writeMixedBlocksSsse3<N>(out, s, offset, frames);
        return;
    }
    for (uint32_t f = 0;; f += 8)
    {
        f = f + 8 <= frames ? f : frames - 8;
        __m256i sum[4];
        mixedWords8<N>(s, offset + f, sum);
        writeEightFramesOfWordsAvx2(out + 16 * f, sum[0], sum[1], sum[2], sum[3]);
        if (f + 8 == frames)
        {
            break;
        }
    }
}

// `frames` frames of a mix (at least eight), the last of them the tail's frame of a request, and
// that request's head (mixedEndsKernelAvx2).
template <uint32_t N>
__attribute__((target("avx2"))) void writeMixedEndsAvx2(uint8_t* out, tSourceRuns s,
                                                        uint32_t offset, uint32_t frames,
                                                        const tVemba2MixEnds& ends)
{
    int32_t* const* const ring = ends.ring;
    // The head, in two stores that stop where frame 1 begins.
    const __m128i head = _mm_srli_si128(
        frameOfWordsSsse3(_mm_setr_epi32(ring[0][ends.headPos], ring[1][ends.headPos],
                                         ring[2][ends.headPos], ring[3][ends.headPos])),
        FRAME_BYTES - VEMBA2_HEAD_BYTES);
    static_assert(VEMBA2_HEAD_BYTES == 6);
    const uint32_t headLow = static_cast<uint32_t>(_mm_cvtsi128_si32(head));
    const uint16_t headHigh = static_cast<uint16_t>(_mm_extract_epi16(head, 2));
    std::memcpy(ends.head, &headLow, 4);
    std::memcpy(ends.head + 4, &headHigh, 2);

    __m256i sum[4];
    uint32_t f = 0;
    for (; f + 8 < frames; f += 8)
    {
        mixedWords8<N>(s, offset + f, sum);
        writeEightFramesOfWordsAvx2(out + 16 * f, sum[0], sum[1], sum[2], sum[3]);
    }
    // The last eight frames end with the tail's; those already written get the same bytes again.
    f = frames - 8;
    mixedWords8<N>(s, offset + f, sum);
    __m256i pairs[4];
    eightFramesOfWordsAvx2(sum[0], sum[1], sum[2], sum[3], pairs);
    auto* const block = reinterpret_cast<__m256i*>(out + 16 * f);
    _mm256_storeu_si256(block + 0, pairs[0]);
    _mm256_storeu_si256(block + 1, pairs[1]);
    _mm256_storeu_si256(block + 2, pairs[2]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 3), _mm256_castsi256_si128(pairs[3]));
    const __m128i tail = _mm256_extracti128_si256(pairs[3], 1);
    alignas(16) uint8_t tailFrame[FRAME_BYTES];
    _mm_store_si128(reinterpret_cast<__m128i*>(tailFrame), tail);
    copyFramePart(out + 16 * (frames - 1), tailFrame, ends.tail);
    // The tail frame's words for the mix ring, read back from its bytes: each channel's high,
    // middle and low bytes put in place and the high one's sign extended (a clipped sum is a
    // 24-bit word).
    const __m128i wordsOf = _mm_setr_epi8(-1, 4, 2, 0, -1, 12, 10, 8, -1, 5, 3, 1, -1, 13, 11, 9);
    const __m128i words = _mm_srai_epi32(_mm_shuffle_epi8(tail, wordsOf), 8);
    const uint32_t tailPos = ends.tailPos;
    ring[0][tailPos] = _mm_cvtsi128_si32(words);
    ring[1][tailPos] = _mm_extract_epi32(words, 1);
    ring[2][tailPos] = _mm_extract_epi32(words, 2);
    ring[3][tailPos] = _mm_extract_epi32(words, 3);
}

static_assert(std::is_same_v<tMixedEndsKernel, void (*)(uint8_t*, tSourceRuns, uint32_t, uint32_t,
                                                        const tVemba2MixEnds&)>);

using tMixedBlocks = void (*)(uint8_t*, tSourceRuns, uint32_t, uint32_t);

// By number of sources - 1.
#define QX_MIXED_BLOCKS(KERNEL)                                                                    \
    {                                                                                              \
        KERNEL<1>, KERNEL<2>, KERNEL<3>, KERNEL<4>, KERNEL<5>, KERNEL<6>, KERNEL<7>, KERNEL<8>     \
    }
const tMixedBlocks MIXED_BLOCKS_AVX2[AudioBuffer::MAX_MIX_GROUP] =
    QX_MIXED_BLOCKS(writeMixedBlocksAvx2);
const tMixedEndsKernel MIXED_ENDS_AVX2[AudioBuffer::MAX_MIX_GROUP] =
    QX_MIXED_BLOCKS(writeMixedEndsAvx2);
#undef QX_MIXED_BLOCKS

#endif

// The clipped sum of the sources' words, in the exact form.
inline int32_t mixedWord(const int32_t* const* s, uint32_t sources, uint32_t f)
{
    int64_t sum = 0;
    for (uint32_t k = 0; k < sources; ++k)
    {
        sum = saturateWord(sum + s[k][f]);
    }
    return clipSample(sum);
}

} // namespace

void writeVemba2FourChannelMixedFrames(uint8_t* out, const tMixRuns& runs, uint32_t sourceCount,
                                       uint32_t offset, uint32_t frames)
{
    if (sourceCount == 0 || sourceCount > AudioBuffer::MAX_MIX_GROUP)
    {
        return;
    }
#if QX_VEMBA2_SSE2
    if (frames >= 4 && KernelPaths::active() == KernelPaths::PATH_AVX2)
    {
        MIXED_BLOCKS_AVX2[sourceCount - 1](out, runs, offset, frames);
        return;
    }
#endif
    for (uint32_t f = 0; f < frames; ++f)
    {
        int32_t words[4];
        int32_t* const channel[4] = {words, words + 1, words + 2, words + 3};
        for (uint32_t ch = 0; ch < 4; ++ch)
        {
            words[ch] = mixedWord(runs[ch], sourceCount, offset + f);
        }
        writeVemba2FourChannelFrame(out + 16 * f, channel, 0);
    }
}

tMixedEndsKernel mixedEndsKernelAvx2(uint32_t sourceCount)
{
#if QX_VEMBA2_SSE2
    if (sourceCount != 0 && sourceCount <= AudioBuffer::MAX_MIX_GROUP)
    {
        return MIXED_ENDS_AVX2[sourceCount - 1];
    }
#endif
    return nullptr;
}

void mixFourChannelFrames(int32_t* const* dst, uint32_t dstPosition, const tMixRuns& runs,
                          uint32_t sourceCount, uint32_t offset, uint32_t frames)
{
    if (sourceCount == 0 || sourceCount > AudioBuffer::MAX_MIX_GROUP)
    {
        return;
    }
    for (uint32_t f = 0; f < frames; ++f)
    {
        const uint32_t at = offset + f;
#if QX_VEMBA2_SSE2
        // The four channels' words of the frame side by side, as MixVectors::clippedSum sums a
        // channel's words.
        const auto wordsOf = [&](uint32_t k)
        { return _mm_setr_epi32(runs[0][k][at], runs[1][k][at], runs[2][k][at], runs[3][k][at]); };
        const __m128i bias = _mm_set1_epi32(MixVectors::WITHIN_BIAS);
        __m128i sum = wordsOf(0);
        __m128i biasedWords = _mm_add_epi32(sum, bias);
        for (uint32_t k = 1; k < sourceCount; ++k)
        {
            const __m128i x = wordsOf(k);
            biasedWords = _mm_or_si128(biasedWords, _mm_add_epi32(x, bias));
            sum = _mm_add_epi32(sum, x);
        }
        if (!MixVectors::allWithin(biasedWords))
        {
            sum = wordsOf(0);
            for (uint32_t k = 1; k < sourceCount; ++k)
            {
                sum = MixVectors::addSaturated(sum, wordsOf(k));
            }
        }
        alignas(16) int32_t words[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), MixVectors::clip24ByFloat(sum));
        for (uint32_t ch = 0; ch < 4; ++ch)
        {
            dst[ch][dstPosition + f] = words[ch];
        }
#else
        for (uint32_t ch = 0; ch < 4; ++ch)
        {
            dst[ch][dstPosition + f] = mixedWord(runs[ch], sourceCount, at);
        }
#endif
    }
}

void writeVemba2FourChannelFrameByPath(uint8_t* out, int32_t* const* channel, uint32_t pos)
{
#if QX_VEMBA2_SSE2
    const KernelPaths::ePath path = KernelPaths::active();
    if (path == KernelPaths::PATH_SSSE3 || path == KernelPaths::PATH_AVX2)
    {
        writeOneFrameSsse3(out, channel, pos);
        return;
    }
#endif
    writeVemba2FourChannelFrame(out, channel, pos);
}

void writeVemba2FourChannelFrames(uint8_t* out, int32_t* const* channel, uint32_t pos,
                                  uint32_t frames)
{
#if QX_VEMBA2_SSE2
    if (frames >= 4)
    {
        switch (KernelPaths::active())
        {
        case KernelPaths::PATH_AVX2:
            writeBlocksAvx2(out, channel, pos, frames);
            return;
        case KernelPaths::PATH_SSSE3:
            writeBlocksSsse3(out, channel, pos, frames);
            return;
        case KernelPaths::PATH_SSE2:
            writeBlocks<writeFourFrames>(out, channel, pos, frames);
            return;
        default:
            break;
        }
    }
#endif
    for (uint32_t f = 0; f < frames; ++f)
    {
        writeVemba2FourChannelFrame(out + 16 * f, channel, pos + f);
    }
}

} // namespace USBAudioFormat::DETAIL
