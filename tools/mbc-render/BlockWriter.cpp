// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockWriter.h"

#include <limits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
// JUCE's conversion for integer formats: full scale and beyond clip to the int
// range, the rest is scaled by INT_MAX in double and rounded to nearest even
// by adding 1.5 * 2^52 (juce::roundToInt), NaN included.
int toFullScaleInt (float x)
{
    const double sample = x;
    return sample <= -1.0 ? std::numeric_limits<int>::min()
         : sample >= 1.0  ? std::numeric_limits<int>::max()
                          : juce::roundToInt (std::numeric_limits<int>::max() * sample);
}

#if defined (__SSE2__)
// The same, two samples at a time, to the same bits.
__m128i toFullScaleInts (__m128d sample)
{
    const auto rounded = _mm_add_pd (_mm_mul_pd (sample, _mm_set1_pd (std::numeric_limits<int>::max())),
                                     _mm_set1_pd (6755399441055744.0));
    const auto low = _mm_castpd_si128 (rounded);                      // each lane's low 32 bits: the int
    const auto below = _mm_castpd_si128 (_mm_cmple_pd (sample, _mm_set1_pd (-1.0)));
    const auto above = _mm_castpd_si128 (_mm_cmpge_pd (sample, _mm_set1_pd (1.0)));
    const auto clipped = _mm_or_si128 (_mm_and_si128 (below, _mm_set1_epi32 (std::numeric_limits<int>::min())),
                                       _mm_and_si128 (above, _mm_set1_epi32 (std::numeric_limits<int>::max())));
    const auto value = _mm_or_si128 (_mm_andnot_si128 (_mm_or_si128 (below, above), low), clipped);
    return _mm_shuffle_epi32 (value, _MM_SHUFFLE (2, 0, 2, 0));       // lanes 0 and 1: the two ints
}
#endif

void toFullScaleInts (const float* source, int* dest, int n)
{
    int i = 0;
   #if defined (__SSE2__)
    for (; i + 4 <= n; i += 4)
    {
        const auto x = _mm_loadu_ps (source + i);
        const auto first = toFullScaleInts (_mm_cvtps_pd (x));
        const auto second = toFullScaleInts (_mm_cvtps_pd (_mm_movehl_ps (x, x)));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i), _mm_unpacklo_epi64 (first, second));
    }
   #endif
    for (; i < n; ++i)
        dest[i] = toFullScaleInt (source[i]);
}
} // namespace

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
    for (int start = 0; start < count; start += maxBlock)
    {
        const auto n = juce::jmin (maxBlock, count - start);
        for (int c = 0; c < channels; ++c)
        {
            const auto* source = block.getReadPointer (c, start);
            if (writer.isFloatingPoint())
            {
                pointers[(size_t) c] = reinterpret_cast<const int*> (source);
                continue;
            }
            auto* dest = scratch.data() + (size_t) c * (size_t) maxBlock;
            toFullScaleInts (source, dest, n);
            pointers[(size_t) c] = dest;
        }
        if (! writer.write (pointers.data(), n))
            return false;
    }
    return true;
}
