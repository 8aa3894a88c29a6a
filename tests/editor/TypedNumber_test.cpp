// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/TypedNumber.h"

#include <gtest/gtest.h>

#include <cmath>

// Spaces and plus signs before the number are skipped and one minus is counted, and a second minus
// gives 0. The first '.' is the decimal point. A comma, a second '.' or an inner minus ends the
// number. Letters, the colon and a narrow no-break space are dropped, so reading goes on after
// them ("1e5" gives 15). Only ASCII digits count, and text with no digits gives 0.
TEST (TypedNumber, ReadsWhatUsersTypeAndNeverGivesNonFinite)
{
    struct Case { const char* utf8; double expected; };
    const Case cases[] = {
        { "45", 45.0 },
        { "-12.5", -12.5 },
        { "+ 12,5x", 12.0 },
        { " + +6,5dB", 6.0 },
        { "-3.5dB", -3.5 },
        { "30.0ms", 30.0 },
        { "2.0:1", 2.01 },      // the colon is dropped, not a separator
        { ".5", 0.5 },
        { "5.", 5.0 },
        { "", 0.0 },
        { "   ", 0.0 },
        { "+", 0.0 },
        { "++--", 0.0 },
        { "-", 0.0 },
        { "-0", 0.0 },
        { "1.2.3", 1.2 },
        { "1..2", 1.0 },
        { "--5", 0.0 },
        { "5-3", 5.0 },
        { ",5", 0.0 },
        { "nan", 0.0 },
        { "inf", 0.0 },
        { "-inf", 0.0 },
        { "1e5", 15.0 },
        { "abc", 0.0 },
        { "\xc2\xbd", 0.0 },                 // one half sign
        { "\xd9\xa3", 0.0 },                 // Arabic-Indic digit three
        { "\xef\xbc\x97", 0.0 },             // fullwidth seven
        { "12\xe2\x80\xaf" "5", 125.0 },     // narrow no-break space inside
        { "-\xe2\x88\x9e dB", 0.0 },         // minus infinity as displayed
        { "99999999999999999999", 1.0e20 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.utf8);
        const double v = TypedNumber::parse (juce::String::fromUTF8 (c.utf8));
        EXPECT_DOUBLE_EQ (v, c.expected);
        // The result must never be negative zero, so "-0" and a lone minus give plain 0.
        EXPECT_FALSE (std::signbit (v) && v == 0.0);
    }

    // Overlong digit strings overflow a double: still finite.
    const auto huge = juce::String::repeatedString ("9", 400);
    // Four hundred nines overflow a double. The test requires a finite result for the number as
    // typed, negated, and as a fraction.
    EXPECT_TRUE (std::isfinite (TypedNumber::parse (huge)));
    EXPECT_TRUE (std::isfinite (TypedNumber::parse ("-" + huge)));
    EXPECT_TRUE (std::isfinite (TypedNumber::parse ("0." + huge)));
}
