// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderResult.h"

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

#include <cmath>

// Accumulates across calls: the peak, the sum of squares and the count of samples above full scale
// over the first numSamples of each channel. Because count grows by numSamples times the channel
// count, rmsDb averages all channels together.
void SignalStats::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        int i = 0;
        double sum = 0.0;
       #if defined (__SSE2__)
        // Four samples at a time; squares summed in double as below.
        const auto magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const auto one = _mm_set1_ps (1.0f);
        auto peaks = _mm_setzero_ps();
        auto sumsLow = _mm_setzero_pd(), sumsHigh = _mm_setzero_pd();
        auto overs = _mm_setzero_si128();
        for (; i + 4 <= numSamples; i += 4)
        {
            const auto x = _mm_loadu_ps (data + i);
            const auto magnitude = _mm_and_ps (x, magnitudeMask);
            peaks = _mm_max_ps (magnitude, peaks); // a NaN keeps the peak, as std::max does below
            // A true lane of the comparison has every bit set, which is -1 as an integer.
            // Subtracting it adds one to that lane's count of samples above 1.
            overs = _mm_sub_epi32 (overs, _mm_castps_si128 (_mm_cmpgt_ps (magnitude, one)));
            // Each float is widened to double before squaring, two lanes at a time, so the sum has
            // the same precision as the scalar tail below.
            const auto low = _mm_cvtps_pd (x), high = _mm_cvtps_pd (_mm_movehl_ps (x, x));
            sumsLow = _mm_add_pd (sumsLow, _mm_mul_pd (low, low));
            sumsHigh = _mm_add_pd (sumsHigh, _mm_mul_pd (high, high));
        }
        alignas (16) float peakLanes[4];
        alignas (16) double sumLanes[4];
        alignas (16) int32_t overLanes[4];
        _mm_store_ps (peakLanes, peaks);
        _mm_store_pd (sumLanes, sumsLow);
        _mm_store_pd (sumLanes + 2, sumsHigh);
        _mm_store_si128 (reinterpret_cast<__m128i*> (overLanes), overs);
        for (int k = 0; k < 4; ++k)
        {
            peak = std::max (peak, peakLanes[k]);
            sum += sumLanes[k];
            beyondFullScale += overLanes[k];
        }
       #endif
        // This loop finishes the last 0 to 3 samples after the SSE2 loop, or handles every sample
        // when SSE2 is not available.
        for (; i < numSamples; ++i)
        {
            const auto magnitude = std::abs (data[i]);
            peak = std::max (peak, magnitude);
            sum += (double) data[i] * data[i];
            beyondFullScale += magnitude > 1.0f ? 1 : 0;
        }
        sumSquares += sum;
    }
    count += (juce::int64) numSamples * buffer.getNumChannels();
}

double SignalStats::peakDb() const
{
    // A peak of 0.5 gives about -6.0 dBFS. A zero peak gives -infinity.
    return peak > 0.0f ? 20.0 * std::log10 ((double) peak) : -INFINITY;
}

double SignalStats::rmsDb() const
{
    // The mean square over every channel sample, in power dB: a mean of 0.01 gives -20 dB. With no
    // samples or pure silence the result is -infinity.
    return count > 0 && sumSquares > 0.0 ? 10.0 * std::log10 (sumSquares / (double) count) : -INFINITY;
}

// Every column starts unfilled so that the first add sets both ends directly instead of being
// compared with 0.
void ColumnRange::reset (int columns)
{
    low.assign ((size_t) columns, 0.0f);
    high.assign ((size_t) columns, 0.0f);
    filled.assign ((size_t) columns, false);
}

void ColumnRange::add (int column, float lowValue, float highValue)
{
    const auto c = (size_t) column;
    // A column outside the range set by reset is ignored. A negative column wraps to a large
    // size_t and is also ignored.
    if (c >= filled.size())
        return;

    if (! filled[c])
    {
        low[c] = lowValue;
        high[c] = highValue;
        filled[c] = true;
        return;
    }
    low[c] = std::min (low[c], lowValue);
    high[c] = std::max (high[c], highValue);
}
