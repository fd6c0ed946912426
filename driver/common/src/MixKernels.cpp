// The mix's run kernels. On x86-64 four words go through one SSE2 register at a time (SSE2 is
// part of the baseline, so no build flag is needed), without a branch per word: the usual case
// (no word to clip in a single client's run, no sum beyond 32 bits) is tested for a block of words
// at once and the block takes the exact form only when it needs it. The SSSE3 path of KernelPaths
// has nothing to add here and runs the same. The rest of a run, the scalar path and every other
// target take the word-by-word form.
#include <qorx4/KernelPaths.h>
#include <qorx4/Mixer.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define QX_MIX_SSE2 1
#else
#define QX_MIX_SSE2 0
#endif

namespace
{

#if QX_MIX_SSE2

inline __m128i load(const int32_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store(int32_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Lanes of mask take `yes`, the others `no`.
inline __m128i select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The rail on the side of `negative` (all ones in a lane for the bottom rail): SAMPLE_MIN is the
// complement of SAMPLE_MAX.
inline __m128i railOf(__m128i negative)
{
    return _mm_xor_si128(negative, _mm_set1_epi32(SAMPLE_MAX));
}

inline __m128i clip24(__m128i x)
{
    const __m128i above = _mm_cmpgt_epi32(x, _mm_set1_epi32(SAMPLE_MAX));
    const __m128i below = _mm_cmpgt_epi32(_mm_set1_epi32(SAMPLE_MIN), x);
    return select(_mm_or_si128(above, below), railOf(below), x);
}

// All ones in the lanes where a + b left the 32-bit range: both operands have the sign that the
// wrapped sum lacks.
inline __m128i overflowOf(__m128i a, __m128i b, __m128i sum)
{
    return _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, sum), _mm_xor_si128(b, sum)), 31);
}

// Whether any of the sums ab = a + b and cd = c + d wrapped around.
inline bool anyOverflow(__m128i a, __m128i b, __m128i ab, __m128i c, __m128i d, __m128i cd)
{
    const __m128i signs = _mm_or_si128(_mm_and_si128(_mm_xor_si128(a, ab), _mm_xor_si128(b, ab)),
                                       _mm_and_si128(_mm_xor_si128(c, cd), _mm_xor_si128(d, cd)));
    return _mm_movemask_ps(_mm_castsi128_ps(signs)) != 0;
}

inline __m128i addSaturated(__m128i a, __m128i b)
{
    const __m128i sum = _mm_add_epi32(a, b);
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(INT32_MAX));
    return select(overflowOf(a, b, sum), limit, sum);
}

// clip24 of the exact sum: a wrapped sum is beyond the rails, on the side of a's sign.
inline __m128i addClipped(__m128i a, __m128i b)
{
    const __m128i sum = _mm_add_epi32(a, b);
    const __m128i overflow = overflowOf(a, b, sum);
    const __m128i negative = _mm_srai_epi32(_mm_xor_si128(sum, overflow), 31);
    const __m128i outside =
        _mm_or_si128(overflow, _mm_or_si128(_mm_cmpgt_epi32(sum, _mm_set1_epi32(SAMPLE_MAX)),
                                            _mm_cmpgt_epi32(_mm_set1_epi32(SAMPLE_MIN), sum)));
    return select(outside, railOf(negative), sum);
}

inline bool vectorPath()
{
    return KernelPaths::active() != KernelPaths::PATH_SCALAR;
}

#endif

} // namespace

void mixCopyClipped(int32_t* dst, const int32_t* src, uint32_t count)
{
    uint32_t i = 0;
#if QX_MIX_SSE2
    if (vectorPath())
    {
        // Samples a client writes are normally within 24 bits already: a block of sixteen is tested
        // as a whole and copied as it is when none needs clipping.
        const __m128i bias = _mm_set1_epi32(-SAMPLE_MIN);
        for (; i + 16 <= count; i += 16)
        {
            const __m128i a = load(src + i), b = load(src + i + 4);
            const __m128i c = load(src + i + 8), d = load(src + i + 12);
            // A sample is within the range when adding 0x800000 leaves bits 24-31 clear.
            const __m128i biased =
                _mm_or_si128(_mm_or_si128(_mm_add_epi32(a, bias), _mm_add_epi32(b, bias)),
                             _mm_or_si128(_mm_add_epi32(c, bias), _mm_add_epi32(d, bias)));
            const __m128i inside = _mm_cmpeq_epi32(_mm_srli_epi32(biased, 24), _mm_setzero_si128());
            if (_mm_movemask_epi8(inside) == 0xFFFF)
            {
                store(dst + i, a);
                store(dst + i + 4, b);
                store(dst + i + 8, c);
                store(dst + i + 12, d);
            }
            else
            {
                store(dst + i, clip24(a));
                store(dst + i + 4, clip24(b));
                store(dst + i + 8, clip24(c));
                store(dst + i + 12, clip24(d));
            }
        }
        for (; i + 4 <= count; i += 4)
        {
            store(dst + i, clip24(load(src + i)));
        }
    }
#endif
    for (; i < count; ++i)
    {
        dst[i] = clipSample(src[i]);
    }
}

void mixAdd(int32_t* dst, const int32_t* src, uint32_t count)
{
    uint32_t i = 0;
#if QX_MIX_SSE2
    if (vectorPath())
    {
        // Only words far beyond 24 bits can overflow 32 bits: eight sums at a time are kept as they
        // are unless one of them wrapped.
        for (; i + 8 <= count; i += 8)
        {
            const __m128i a = load(dst + i), b = load(dst + i + 4);
            const __m128i c = load(src + i), d = load(src + i + 4);
            const __m128i ac = _mm_add_epi32(a, c), bd = _mm_add_epi32(b, d);
            if (!anyOverflow(a, c, ac, b, d, bd))
            {
                store(dst + i, ac);
                store(dst + i + 4, bd);
            }
            else
            {
                store(dst + i, addSaturated(a, c));
                store(dst + i + 4, addSaturated(b, d));
            }
        }
        for (; i + 4 <= count; i += 4)
        {
            store(dst + i, addSaturated(load(dst + i), load(src + i)));
        }
    }
#endif
    for (; i < count; ++i)
    {
        dst[i] = saturateWord(int64_t{dst[i]} + src[i]);
    }
}

void mixAddClipped(int32_t* dst, const int32_t* src, uint32_t count)
{
    uint32_t i = 0;
#if QX_MIX_SSE2
    if (vectorPath())
    {
        // As in mixAdd, the wrapped sums are clipped directly unless one of them overflowed.
        for (; i + 8 <= count; i += 8)
        {
            const __m128i a = load(dst + i), b = load(dst + i + 4);
            const __m128i c = load(src + i), d = load(src + i + 4);
            const __m128i ac = _mm_add_epi32(a, c), bd = _mm_add_epi32(b, d);
            if (!anyOverflow(a, c, ac, b, d, bd))
            {
                store(dst + i, clip24(ac));
                store(dst + i + 4, clip24(bd));
            }
            else
            {
                store(dst + i, addClipped(a, c));
                store(dst + i + 4, addClipped(b, d));
            }
        }
        for (; i + 4 <= count; i += 4)
        {
            store(dst + i, addClipped(load(dst + i), load(src + i)));
        }
    }
#endif
    for (; i < count; ++i)
    {
        dst[i] = clipSample(int64_t{dst[i]} + src[i]);
    }
}

void mixClip(int32_t* dst, uint32_t count)
{
    mixCopyClipped(dst, dst, count);
}

namespace
{

// One word of mixSum in the exact form.
inline int32_t sumWord(int32_t dst, const int32_t* const* src, uint32_t sources, uint32_t i,
                       bool startsRun, bool endsRun)
{
    int64_t sum = startsRun ? 0 : dst;
    for (uint32_t k = 0; k < sources; ++k)
    {
        sum = saturateWord(sum + src[k][i]);
    }
    return endsRun ? clipSample(sum) : static_cast<int32_t>(sum);
}

void sumWords(int32_t* dst, const int32_t* const* src, uint32_t sources, uint32_t from, uint32_t to,
              bool startsRun, bool endsRun)
{
    for (uint32_t i = from; i < to; ++i)
    {
        dst[i] = sumWord(dst[i], src, sources, i, startsRun, endsRun);
    }
}

#if QX_MIX_SSE2

// Sources one vector pass adds; more take further passes over dst.
constexpr uint32_t PASS_SOURCES = 4;

// Words within +-2^27 (every 24-bit sample, and the sum of up to sixteen of them): up to fifteen
// of them add up without leaving 32 bits, so the wrapped sum of a pass is the exact one. A word
// is within when adding 2^27 leaves bits 28-31 clear.
constexpr int32_t WITHIN_BIAS = 1 << 27;

// Whether every word or-ed into biasedWords was within.
inline bool allWithin(__m128i biasedWords)
{
    const __m128i top = _mm_srli_epi32(biasedWords, 28);
    return _mm_movemask_epi8(_mm_cmpeq_epi32(top, _mm_setzero_si128())) == 0xFFFF;
}

// clip24 in four instructions: every word of the 24-bit range converts to a float exactly, and a
// word beyond a rail converts to a float beyond it (rounding keeps the order, whatever the
// rounding mode), which the clamp puts on the rail.
inline __m128i clip24ByFloat(__m128i x, __m128 bottom, __m128 top)
{
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_cvtepi32_ps(x), bottom), top));
}

// Four words i .. i + 3 of a pass: the wrapped sum of the run's words (unless the run starts
// here) and the N sources' words from FIRST on, with every word or-ed into biasedWords biased.
template <bool STARTS, uint32_t N>
inline __m128i wrappedSum(const int32_t* dst, const int32_t* const* s, uint32_t i,
                          __m128i& biasedWords)
{
    const __m128i bias = _mm_set1_epi32(WITHIN_BIAS);
    __m128i sum = STARTS ? load(s[0] + i) : load(dst + i);
    biasedWords = _mm_or_si128(biasedWords, _mm_add_epi32(sum, bias));
#pragma GCC unroll 4
    for (uint32_t k = STARTS ? 1 : 0; k < N; ++k)
    {
        const __m128i x = load(s[k] + i);
        biasedWords = _mm_or_si128(biasedWords, _mm_add_epi32(x, bias));
        sum = _mm_add_epi32(sum, x);
    }
    return sum;
}

// The same four words through the saturating chain, for words that are not all within: the same
// words as the exact form, since clipping the saturated sum clips the exact one.
template <bool STARTS, uint32_t N>
inline __m128i saturatingSum(const int32_t* dst, const int32_t* const* s, uint32_t i)
{
    __m128i sum = STARTS ? load(s[0] + i) : load(dst + i);
#pragma GCC unroll 4
    for (uint32_t k = STARTS ? 1 : 0; k < N; ++k)
    {
        sum = addSaturated(sum, load(s[k] + i));
    }
    return sum;
}

// One pass of mixSum over N sources of every channel, four words at a time; eight words share
// one test of whether they are all within.
template <bool STARTS, bool ENDS, uint32_t N>
void sumPass(int32_t* const* dstChannels, uint32_t dstPosition, const tMixSource* sources,
             uint32_t channels, uint32_t count)
{
    static_assert(N >= 1 && N <= PASS_SOURCES);
    const __m128 bottom = _mm_set1_ps(static_cast<float>(SAMPLE_MIN));
    const __m128 top = _mm_set1_ps(static_cast<float>(SAMPLE_MAX));
    const auto finish = [&](__m128i sum) { return ENDS ? clip24ByFloat(sum, bottom, top) : sum; };
    for (uint32_t ch = 0; ch < channels; ++ch)
    {
        int32_t* const dst = dstChannels[ch] + dstPosition;
        const int32_t* s[N];
#pragma GCC unroll 4
        for (uint32_t k = 0; k < N; ++k)
        {
            s[k] = sources[k].channels[ch] + sources[k].position;
        }
        uint32_t i = 0;
        for (; i + 8 <= count; i += 8)
        {
            __m128i biasedWords = _mm_setzero_si128();
            __m128i lo = wrappedSum<STARTS, N>(dst, s, i, biasedWords);
            __m128i hi = wrappedSum<STARTS, N>(dst, s, i + 4, biasedWords);
            if (__builtin_expect(!allWithin(biasedWords), 0))
            {
                lo = saturatingSum<STARTS, N>(dst, s, i);
                hi = saturatingSum<STARTS, N>(dst, s, i + 4);
            }
            store(dst + i, finish(lo));
            store(dst + i + 4, finish(hi));
        }
        for (; i + 4 <= count; i += 4)
        {
            __m128i biasedWords = _mm_setzero_si128();
            __m128i sum = wrappedSum<STARTS, N>(dst, s, i, biasedWords);
            if (!allWithin(biasedWords))
            {
                sum = saturatingSum<STARTS, N>(dst, s, i);
            }
            store(dst + i, finish(sum));
        }
        sumWords(dst, s, N, i, count, STARTS, ENDS);
    }
}

using tSumPass = void (*)(int32_t* const* dst, uint32_t dstPosition, const tMixSource* sources,
                          uint32_t channels, uint32_t count);

template <bool STARTS, bool ENDS>
constexpr tSumPass PASSES_OF[PASS_SOURCES] = {sumPass<STARTS, ENDS, 1>, sumPass<STARTS, ENDS, 2>,
                                              sumPass<STARTS, ENDS, 3>, sumPass<STARTS, ENDS, 4>};

// By starting the run, ending it and sources - 1.
constexpr const tSumPass* PASSES[2][2] = {{PASSES_OF<false, false>, PASSES_OF<false, true>},
                                          {PASSES_OF<true, false>, PASSES_OF<true, true>}};

#endif

} // namespace

void mixSum(int32_t* const* dst, uint32_t dstPosition, const tMixSource* sources,
            uint32_t sourceCount, uint32_t channels, uint32_t count, bool startsRun, bool endsRun)
{
    if (sourceCount == 0)
    {
        // Nothing to add: a new run is silence, an ending one is clipped.
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            if (startsRun)
            {
                std::memset(dst[ch] + dstPosition, 0, size_t{count} * sizeof(int32_t));
            }
            else if (endsRun)
            {
                mixClip(dst[ch] + dstPosition, count);
            }
        }
        return;
    }
#if QX_MIX_SSE2
    if (vectorPath())
    {
        // Passes of up to four sources; only the last one ends the run.
        for (uint32_t first = 0;;)
        {
            const uint32_t left = sourceCount - first;
            const uint32_t n = left < PASS_SOURCES ? left : PASS_SOURCES;
            const bool lastPass = n == left;
            PASSES[startsRun][endsRun && lastPass][n - 1](dst, dstPosition, sources + first,
                                                          channels, count);
            if (lastPass)
            {
                return;
            }
            first += n;
            startsRun = false;
        }
    }
#endif
    constexpr uint32_t MAX_SOURCES = 16;
    for (uint32_t ch = 0; ch < channels; ++ch)
    {
        // Word by word, in batches of sources that a local array holds.
        for (uint32_t first = 0; first < sourceCount; first += MAX_SOURCES)
        {
            const uint32_t n = std::min(sourceCount - first, MAX_SOURCES);
            const int32_t* src[MAX_SOURCES];
            for (uint32_t k = 0; k < n; ++k)
            {
                src[k] = sources[first + k].channels[ch] + sources[first + k].position;
            }
            sumWords(dst[ch] + dstPosition, src, n, 0, count, startsRun && first == 0,
                     endsRun && first + n == sourceCount);
        }
    }
}
