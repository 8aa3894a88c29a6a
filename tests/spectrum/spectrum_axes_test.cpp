// The view's axes against the landmarks of a 544-pixel view and the level scale.
#include <gtest/gtest.h>

#include "spectrum/SpectrumAxes.h"

TEST (SpectrumAxes, FrequencyLandmarksAtDefaultWidth)
{
    // Nearest pixel: 200 Hz lies at 100.96, 18 kHz at 527.81.
    struct Case { double hz; int pixel; };
    for (auto c : { Case { 10, 0 }, Case { 200, 101 }, Case { 1000, 203 }, Case { 2000, 263 },
                    Case { 10000, 444 }, Case { 18000, 528 }, Case { 20000, 544 } })
        EXPECT_EQ (std::lround (SpectrumAxes::FrequencyToX (c.hz) * 544), c.pixel) << c.hz << " Hz";
}

TEST (SpectrumAxes, FrequencyRoundTripsAndHoldsTheLeftEdgeBelowTenHertz)
{
    for (double u = 0.0; u <= 1.0; u += 0.03125)
        EXPECT_NEAR (SpectrumAxes::FrequencyToX (SpectrumAxes::XToFrequency (u)), u, 1e-9);
    for (double hz : { 9.99, 5.0, 1.0, 0.0, -5.0 })
        EXPECT_EQ (SpectrumAxes::FrequencyToX (hz), 0.0) << hz << " Hz";
    EXPECT_NEAR (SpectrumAxes::XToFrequency (10.0 / 544.0), 11.7, 0.05);
}

TEST (SpectrumAxes, LevelScaleSpans80DecibelsWithZeroAtAThird)
{
    EXPECT_NEAR (SpectrumAxes::AmplitudeToV (20.0), 0.0, 1e-12);      // +26 dB
    EXPECT_NEAR (SpectrumAxes::AmplitudeToV (0.002), 1.0, 1e-12);     // -54 dB
    EXPECT_NEAR (SpectrumAxes::AmplitudeToV (1.0), 0.325, 0.0005);    // 0 dB
}
