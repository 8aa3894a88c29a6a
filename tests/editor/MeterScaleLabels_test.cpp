// Which marks of the gain meters' scale are numbered, for meters of every height.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/MeterScaleLabels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

TEST (MeterScaleLabels, NumbersNeverOverlapAndZeroAlwaysHasOne)
{
    struct Case { float meterHeight; int step; size_t expectAtLeast; };
    const Case cases[] = {
        { 550.0f, 10, 13 }, // a tall meter: every mark from -100 to +20
        { 230.0f, 10, 5 },
        { 60.0f, 20, 2 },   // the 440 x 300 window: a few numbers, not a pile
        { 20.0f, 20, 1 },
        { 0.0f, 20, 1 },
    };
    const float textHeight = 11.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.meterHeight);
        // Rows as the slider places them: +20 dB at the top, -100 at the bottom.
        const auto rowOf = [&] (int v) { return c.meterHeight * (20.0f - (float) v) / 120.0f; };
        const auto kept = MeterScaleLabels::labelled (-100, 20, c.step, textHeight, rowOf);
        EXPECT_GE (kept.size(), c.expectAtLeast);
        EXPECT_NE (std::find (kept.begin(), kept.end(), 0), kept.end());
        for (size_t i = 1; i < kept.size(); ++i)
        {
            EXPECT_GT (kept[i], kept[i - 1]);
            EXPECT_GE (std::abs (rowOf (kept[i]) - rowOf (kept[i - 1])), textHeight) << kept[i - 1] << " and " << kept[i];
        }
        for (int v : kept)
            EXPECT_EQ ((v + 100) % c.step, 0) << v << " is not a mark";
    }
}

// Thinning keeps the ends and an even spread rather than the first marks it meets.
TEST (MeterScaleLabels, ThinnedScalesKeepTheEndsAndAnEvenSpread)
{
    const auto rowOf = [] (int v) { return 120.0f * (20.0f - (float) v) / 120.0f; }; // 1 px per dB
    const auto kept = MeterScaleLabels::labelled (-100, 20, 10, 11.0f, rowOf);
    EXPECT_EQ (kept, (std::vector<int> { -100, -80, -60, -40, -20, 0, 20 }));
}
