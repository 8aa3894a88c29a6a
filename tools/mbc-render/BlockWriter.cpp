// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockWriter.h"

#include <limits>

#if defined (__x86_64__)
 #include <immintrin.h>
#elif defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
// JUCE's conversion for integer formats: full scale and beyond clip to the int
// range, the rest is scaled by INT_MAX in double and rounded to nearest even
// by adding 1.5 * 2^52 (juce::roundToInt), NaN included.
int toFullScaleInt (float x)
{
    // The sample is widened to double first, so the comparisons and the scaling run in double. For
    // example, 0.5 gives 2147483647 × 0.5 = 1073741823.5, which rounds to even as 1073741824.
    const double sample = x;
    return sample <= -1.0 ? std::numeric_limits<int>::min()
         : sample >= 1.0  ? std::numeric_limits<int>::max()
                          : juce::roundToInt (std::numeric_limits<int>::max() * sample);
}

#if defined (__SSE2__)
// The same, two samples at a time, to the same bits.
__m128i toFullScaleInts (__m128d sample)
{
    // Adding 1.5 × 2^52 leaves the rounded value in the low mantissa bits, so the low 32 bits of
    // each double are the int in two's complement.
    const auto rounded = _mm_add_pd (_mm_mul_pd (sample, _mm_set1_pd (std::numeric_limits<int>::max())),
                                     _mm_set1_pd (6755399441055744.0));
    const auto low = _mm_castpd_si128 (rounded);                      // each lane's low 32 bits: the int
    // Each compare mask is all ones across a 64-bit lane where the sample is at or beyond full
    // scale. NaN compares false in both masks and keeps the rounded value, as in the scalar path.
    const auto below = _mm_castpd_si128 (_mm_cmple_pd (sample, _mm_set1_pd (-1.0)));
    const auto above = _mm_castpd_si128 (_mm_cmpge_pd (sample, _mm_set1_pd (1.0)));
    const auto clipped = _mm_or_si128 (_mm_and_si128 (below, _mm_set1_epi32 (std::numeric_limits<int>::min())),
                                       _mm_and_si128 (above, _mm_set1_epi32 (std::numeric_limits<int>::max())));
    const auto value = _mm_or_si128 (_mm_andnot_si128 (_mm_or_si128 (below, above), low), clipped);
    // Dwords 0 and 2 are the low halves of the two doubles. The upper two lanes repeat them, and
    // the caller uses only lanes 0 and 1.
    return _mm_shuffle_epi32 (value, _MM_SHUFFLE (2, 0, 2, 0));       // lanes 0 and 1: the two ints
}
#endif

#if defined (__x86_64__)
// The same again, four samples at a time.
__attribute__ ((target ("avx2"))) void toFullScaleIntsAvx2 (const float* source, int* dest, int n)
{
    const auto scale = _mm256_set1_pd (std::numeric_limits<int>::max());
    const auto magic = _mm256_set1_pd (6755399441055744.0);
    // Only the low 32 bits of each 64-bit lane survive the permutation below, so the clip values
    // only need to be right there.
    const auto lowest = _mm256_set1_epi64x (std::numeric_limits<int>::min() & 0xffffffffLL);
    const auto highest = _mm256_set1_epi64x (std::numeric_limits<int>::max());
    const auto lowHalves = _mm256_setr_epi32 (0, 2, 4, 6, 0, 2, 4, 6);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const auto sample = _mm256_cvtps_pd (_mm_loadu_ps (source + i));
        auto value = _mm256_castpd_si256 (_mm256_add_pd (_mm256_mul_pd (sample, scale), magic));
        // blendv selects by each byte's top bit. The ordered compare sets all 64 bits of a lane,
        // so the whole lane is replaced, and NaN is left unclipped.
        value = _mm256_blendv_epi8 (value, lowest, _mm256_castpd_si256 (_mm256_cmp_pd (sample, _mm256_set1_pd (-1.0), _CMP_LE_OQ)));
        value = _mm256_blendv_epi8 (value, highest, _mm256_castpd_si256 (_mm256_cmp_pd (sample, _mm256_set1_pd (1.0), _CMP_GE_OQ)));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i),
                          _mm256_castsi256_si128 (_mm256_permutevar8x32_epi32 (value, lowHalves)));
    }
    for (; i < n; ++i)
        dest[i] = toFullScaleInt (source[i]);
}

// __builtin_cpu_init fills the feature data that __builtin_cpu_supports reads.
bool hasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}
#endif
} // namespace

void toFullScaleInts (const float* source, int* dest, int n, ConversionWidth width)
{
   #if defined (__x86_64__)
    // The check runs once, on the first call. AVX2 is used only when the caller asks for the
    // widest width; otherwise the SSE2 path takes four samples at a time and scalar code finishes
    // the rest.
    static const bool avx2 = hasAvx2();
    if (avx2 && width == ConversionWidth::widest)
        return toFullScaleIntsAvx2 (source, dest, n);
   #endif
    juce::ignoreUnused (width);
    int i = 0;
   #if defined (__SSE2__)
    for (; i + 4 <= n; i += 4)
    {
        const auto x = _mm_loadu_ps (source + i);
        const auto first = toFullScaleInts (_mm_cvtps_pd (x));
        const auto second = toFullScaleInts (_mm_cvtps_pd (_mm_movehl_ps (x, x)));
        // Joins the two ints from each half in order, so dest receives samples i to i + 3.
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i), _mm_unpacklo_epi64 (first, second));
    }
   #endif
    for (; i < n; ++i)
        dest[i] = toFullScaleInt (source[i]);
}

// Scratch holds channels × maxBlock ints, and only for integer formats. pointers has one slot more
// than channels, left null to end the array JUCE's writer expects. maxBlock is at least 1, so the
// write loop always advances.
BlockWriter::BlockWriter (juce::AudioFormatWriter& w, int channels, int maxBlockSize)
    : writer (w), maxBlock (juce::jmax (1, maxBlockSize)),
      scratch (w.isFloatingPoint() ? 0 : (size_t) channels * (size_t) maxBlock),
      pointers ((size_t) channels + 1, nullptr)
{
}

bool BlockWriter::write (const juce::AudioBuffer<float>& block, int count)
{
    const auto channels = (int) pointers.size() - 1;
    jassert (block.getNumChannels() >= channels && count <= block.getNumSamples());
    // Chunks of at most maxBlock fit the scratch: a count of 1000 with maxBlock 512 writes 512,
    // then 488.
    for (int start = 0; start < count; start += maxBlock)
    {
        const auto n = juce::jmin (maxBlock, count - start);
        for (int c = 0; c < channels; ++c)
        {
            const auto* source = block.getReadPointer (c, start);
            if (writer.isFloatingPoint())
            {
                // Float formats receive the float data unconverted, passed through the int pointer
                // array.
                pointers[(size_t) c] = reinterpret_cast<const int*> (source);
                continue;
            }
            auto* dest = scratch.data() + (size_t) c * (size_t) maxBlock;
            toFullScaleInts (source, dest, n);
            pointers[(size_t) c] = dest;
        }
        // When direct is set, it receives the chunk instead of the writer. The first failure
        // returns false, and earlier chunks stay written.
        if (! (direct != nullptr ? direct->write (pointers.data(), n) : writer.write (pointers.data(), n)))
            return false;
    }
    return true;
}
