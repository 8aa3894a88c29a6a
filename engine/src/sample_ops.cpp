/*
 * Plain float-buffer loops for audio blocks. peakSquare, addInto and toInt16 handle four or eight
 * samples at a time with SSE2 where it is compiled in, then finish the remaining samples in a
 * scalar loop. copySamples and clampToUnit are single loops.
 */
#include "sample_ops.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mbc
{

float peakSquare (const float* x, uint32_t n, float peak)
{
    uint32_t i = 0;
#if defined(__SSE2__)
    __m128 m = _mm_set1_ps (peak);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_loadu_ps (x + i);
        // _mm_max_ps returns its second operand when either operand is NaN, so a NaN square leaves
        // the running maximum unchanged.
        m = _mm_max_ps (_mm_mul_ps (v, v), m); // a NaN square yields m
    }
    // The two shuffles fold the four lanes so that every lane holds the overall maximum; lane 0 is
    // then read out.
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 0, 3, 2)));
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (2, 3, 0, 1)));
    peak = _mm_cvtss_f32 (m);
#endif
    for (; i < n; ++i)
    {
        const float s = x[i] * x[i];
        // The comparison is false for a NaN square, so NaN is ignored here just as in the vector
        // loop.
        peak = s > peak ? s : peak;
    }
    return peak;
}

void addInto (float* dst, const float* src, int32_t n)
{
    int32_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8)
    {
        _mm_storeu_ps (dst + i, _mm_add_ps (_mm_loadu_ps (dst + i), _mm_loadu_ps (src + i)));
        _mm_storeu_ps (dst + i + 4, _mm_add_ps (_mm_loadu_ps (dst + i + 4), _mm_loadu_ps (src + i + 4)));
    }
#endif
    for (; i < n; ++i)
        dst[i] += src[i];
}

void copySamples (float* dst, const float* src, int32_t n)
{
    // The guard keeps a zero or negative n from turning into a huge size_t byte count.
    if (n > 0)
        std::memcpy (dst, src, sizeof (float) * (size_t) n);
}

void clampToUnit (float* x, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
    {
        const float v = x[i] < -1.0f ? -1.0f : x[i];
        x[i] = v > 1.0f ? 1.0f : v;
    }
}

void toInt16 (const float* x, int32_t n, float scale, int16_t* out)
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128 s = _mm_set1_ps (scale);
    const __m128 lo = _mm_set1_ps (-32767.0f), hi = _mm_set1_ps (32767.0f);
    for (; i + 8 <= n; i += 8)
    {
        __m128 a = _mm_div_ps (_mm_loadu_ps (x + i), s);
        __m128 b = _mm_div_ps (_mm_loadu_ps (x + i + 4), s);
        // cmpord gives an all-ones mask for ordered lanes and zero for NaN lanes, so the AND turns
        // NaN into 0.
        a = _mm_and_ps (a, _mm_cmpord_ps (a, a)); // NaN -> 0
        b = _mm_and_ps (b, _mm_cmpord_ps (b, b));
        a = _mm_min_ps (_mm_max_ps (a, lo), hi);
        b = _mm_min_ps (_mm_max_ps (b, lo), hi);
        // Both the truncating conversion and the scalar cast round toward zero. Because the values
        // are already clamped to +-32767, the saturating pack never has to clip.
        const __m128i packed = _mm_packs_epi32 (_mm_cvttps_epi32 (a), _mm_cvttps_epi32 (b));
        _mm_storeu_si128 ((__m128i*) (void*) (out + i), packed);
    }
#endif
    for (; i < n; ++i)
    {
        float v = x[i] / scale;
        // v == v is false only when v is NaN.
        if (! (v == v))
            v = 0.0f;
        v = v < -32767.0f ? -32767.0f : (v > 32767.0f ? 32767.0f : v);
        out[i] = (int16_t) (int32_t) v;
    }
}

} // namespace mbc
