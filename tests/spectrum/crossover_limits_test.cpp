// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/CrossoverLimits.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (CrossoverLimits, AThirdOfAnOctaveFromActiveNeighboursAndTheWholeRangeOtherwise)
{
    const float third = std::pow (2.0f, 1.0f / 3.0f); // 1.26
    struct Case { const char* name; int index, bands; std::array<float, 3> xo; float lo, hi; };
    const Case cases[] = {
        { "lowest of four", 0, 4, { 200, 2000, 10000 }, 10.0f, 2000.0f / third },
        { "middle of four", 1, 4, { 200, 2000, 10000 }, 200.0f * third, 10000.0f / third },
        { "highest of four reaches 18 kHz", 2, 4, { 200, 2000, 10000 }, 2000.0f * third, 18000.0f },
        { "the last active one of three reaches 18 kHz", 1, 3, { 200, 2000, 10000 }, 200.0f * third, 18000.0f },
        { "a single crossover has the whole range", 0, 2, { 200, 2000, 10000 }, 10.0f, 18000.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = CrossoverLimits::rangeFor (c.index, c.bands, c.xo);
        EXPECT_NEAR (r.getStart(), c.lo, 1e-3f * c.lo);
        EXPECT_NEAR (r.getEnd(), c.hi, 1e-3f * c.hi);
    }

    // A reset to 200 Hz with the next crossover at 150 Hz stops a third of an octave below it.
    EXPECT_NEAR (CrossoverLimits::clamp (0, 200.0f, 4, { 12, 150, 10000 }), 150.0f / third, 0.01f);
    // Old settings closer than the spacing: no room, the value stays.
    EXPECT_EQ (CrossoverLimits::clamp (1, 5000.0f, 4, { 1000, 1050, 1100 }), 1050.0f);
    EXPECT_EQ (CrossoverLimits::clamp (1, std::nanf (""), 4, { 200, 2000, 10000 }), 2000.0f);
}
