// mbc-render's peak, RMS and count beyond full scale against a plain loop
// over every sample: signals with NaN, infinities and samples beyond full
// scale, in blocks whose lengths are not multiples of four.
#include <gtest/gtest.h>

#include "RenderResult.h"

#include <cmath>
#include <limits>

TEST (SignalStats, MatchAPlainLoopOverEverySample)
{
    // A fixed seed means every run draws the same signal, so a failure repeats.
    juce::Random rng (9);
    const float awkward[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0f, -1.0f, 1.0000001f, -2.5f, 0.0f };
    // Pass 0 draws every sample from [-1.2, 1.2). Pass 1 puts a finite entry, awkward[3] to
    // awkward[7], at every 17th sample: channel 0 takes 3 to 5 and channel 1 takes 5 to 7. Pass 2
    // cycles every 17th sample through all eight entries, NaN and infinities included.
    for (int withSpecials = 0; withSpecials < 3; ++withSpecials)
    {
        juce::AudioBuffer<float> signal (2, 3001);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < signal.getNumSamples(); ++i)
                signal.setSample (c, i, withSpecials == 0 || i % 17 != 0 ? rng.nextFloat() * 2.4f - 1.2f
                                        : withSpecials == 1 ? awkward[(size_t) (i / 17) % 3 + 3 + (size_t) (c * 2) % 5]
                                                            : awkward[(size_t) (i / 17) % std::size (awkward)]);
        SignalStats stats;
        float peak = 0.0f;
        double sum = 0.0;
        juce::int64 beyond = 0;
        // Blocks run 7, 513, 513, 7, … and the last one is cut to what remains: 3001 = 2 × 1033 +
        // 935, which ends with 7, 513 and 415.
        for (int start = 0, k = 0; start < signal.getNumSamples(); ++k)
        {
            const auto count = juce::jmin (k % 3 == 0 ? 7 : 513, signal.getNumSamples() - start);
            // The block refers to the signal's own memory from start on, so stats sees the same
            // samples the plain loop reads.
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, count);
            stats.add (block, count);
            start += count;
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < signal.getNumSamples(); ++i)
            {
                const auto x = signal.getSample (c, i);
                // When x is NaN, std::max keeps peak because the comparison with NaN is false, so
                // NaN never becomes the peak while an infinity does.
                peak = std::max (peak, std::abs (x));
                sum += (double) x * x;
                // The test is strictly above 1, so ±1 is not counted, 1.0000001 is, and NaN is
                // not.
                beyond += std::abs (x) > 1.0f ? 1 : 0;
            }
        SCOPED_TRACE (withSpecials);
        EXPECT_EQ (stats.peak, peak);
        EXPECT_EQ (stats.beyondFullScale, beyond);
        EXPECT_EQ (stats.count, 2 * signal.getNumSamples());
        // In pass 2 the sum turns infinite or NaN, so only the NaN-ness of the two sums is
        // compared. Otherwise a relative tolerance covers the different order of summation.
        if (std::isfinite (sum))
        {
            EXPECT_NEAR (stats.sumSquares, sum, 1e-12 * sum);
        }
        else
        {
            EXPECT_EQ (std::isnan (stats.sumSquares), std::isnan (sum));
        }
    }
}
