// Vector forms of the mix's word arithmetic (Mixer.h) that the mix kernels and the codecs that sum
// a mix straight into a request share: four words per SSE2 register, eight per AVX2 register.
#pragma once

#include <qorx4/Mixer.h>

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#define QX_MIX_VECTORS 1
#else
#define QX_MIX_VECTORS 0
#endif

#if QX_MIX_VECTORS

namespace MixVectors
{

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

// All ones in the lanes where a + b left the 32-bit range: both operands have the sign that the
// wrapped sum lacks.
inline __m128i overflowOf(__m128i a, __m128i b, __m128i sum)
{
    return _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, sum), _mm_xor_si128(b, sum)), 31);
}

inline __m128i addSaturated(__m128i a, __m128i b)
{
    const __m128i sum = _mm_add_epi32(a, b);
    const __m128i limit = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(INT32_MAX));
    return select(overflowOf(a, b, sum), limit, sum);
}

// Words within +-2^27 (every 24-bit sample, and the sum of up to sixteen of them): up to fifteen
// of them add up without leaving 32 bits, so their wrapped sum is the exact one. A word is within
// when adding 2^27 leaves bits 28-31 clear.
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
inline __m128i clip24ByFloat(__m128i x)
{
    const __m128 bottom = _mm_set1_ps(static_cast<float>(SAMPLE_MIN));
    const __m128 top = _mm_set1_ps(static_cast<float>(SAMPLE_MAX));
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_cvtepi32_ps(x), bottom), top));
}

// The clipped sum of the N runs s[0] .. s[N - 1] at words i .. i + 3: the wrapped sum when every
// word is within, else the saturating chain (the same words as the exact form, since clipping the
// saturated sum clips the exact one).
template <uint32_t N> inline __m128i clippedSum(const int32_t* const* s, uint32_t i)
{
    const __m128i bias = _mm_set1_epi32(WITHIN_BIAS);
    __m128i sum = load(s[0] + i);
    __m128i biasedWords = _mm_add_epi32(sum, bias);
#pragma GCC unroll 8
    for (uint32_t k = 1; k < N; ++k)
    {
        const __m128i x = load(s[k] + i);
        biasedWords = _mm_or_si128(biasedWords, _mm_add_epi32(x, bias));
        sum = _mm_add_epi32(sum, x);
    }
    if (__builtin_expect(!allWithin(biasedWords), 0))
    {
        sum = load(s[0] + i);
#pragma GCC unroll 8
        for (uint32_t k = 1; k < N; ++k)
        {
            sum = addSaturated(sum, load(s[k] + i));
        }
    }
    return clip24ByFloat(sum);
}

// Loads and the saturating addition eight words at a time.
__attribute__((target("avx2"))) inline __m256i load8(const int32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline __m256i addSaturated8(__m256i a, __m256i b)
{
    const __m256i sum = _mm256_add_epi32(a, b);
    const __m256i overflow =
        _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(a, sum), _mm256_xor_si256(b, sum)), 31);
    const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(INT32_MAX));
    return _mm256_blendv_epi8(sum, limit, overflow);
}

} // namespace MixVectors

#endif
