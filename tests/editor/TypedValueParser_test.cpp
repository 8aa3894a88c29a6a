// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/TypedValueParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using TypedValueParser::Field;
using TypedValueParser::Unit;

namespace
{
// Expected value meaning that parse must return no value at all. check recognises it with
// std::isnan, because NaN never compares equal to anything, itself included.
constexpr double refused = std::numeric_limits<double>::quiet_NaN();

// The two dB fields have the same unit and range and differ only in the last flag. The
// minus-infinity test shows that this flag decides whether "-inf" becomes the range bottom (-100
// on inputGain) or is refused (on threshold).
const Field inputGain { Unit::decibels, -100.0, 24.0, true };
const Field threshold { Unit::decibels, -100.0, 24.0, false };
const Field ratio { Unit::ratio, 1.0, 20.0 };
const Field attack { Unit::milliseconds, 1.0, 999.9 };
const Field mix { Unit::percent, 0.0, 100.0 };
const Field crossover { Unit::hertz, 10.0, 18000.0 };

// Inputs are kept as UTF-8 bytes and converted with fromUTF8, so multi-byte spellings reach the
// parser as single characters rather than as separate bytes.
struct Case { const char* utf8; const Field* field; double expected; };

void check (const Case& c)
{
    // Every failure carries the quoted input, because all cases run through one loop and a bare
    // line number would not say which string failed.
    SCOPED_TRACE (juce::String ("\"") + juce::String::fromUTF8 (c.utf8) + "\"");
    const auto v = TypedValueParser::parse (juce::String::fromUTF8 (c.utf8), *c.field);
    if (std::isnan (c.expected))
    {
        // The streamed *v is evaluated only when the expectation fails, which means only when v
        // holds a value. The unexpected result is printed without reading an empty optional.
        EXPECT_FALSE (v.has_value()) << *v;
        return;
    }
    // ASSERT rather than EXPECT, so the function returns before *v is read from an empty optional.
    ASSERT_TRUE (v.has_value());
    EXPECT_DOUBLE_EQ (*v, c.expected);
    // EXPECT_DOUBLE_EQ treats -0.0 and 0.0 as equal, so only this line forces "-0" to come back as
    // a positive zero.
    EXPECT_FALSE (std::signbit (*v) && *v == 0.0);
}
} // namespace

TEST (TypedValueParser, NumbersWithTheFieldsUnitsAndSigns)
{
    // Traced examples: "0.25s" on the millisecond field is scaled by 1000 to 250. "1.5s" gives
    // 1500, which is above 999.9, so it clamps. "2.5 kHz" gives 2500 Hz. An overflowing digit
    // string is clamped to 24 rather than refused. Unit letters match in any case.
    const Case cases[] = {
        { "45", &attack, 45.0 },
        { "-12.5", &threshold, -12.5 },
        { "  -3.5dB ", &threshold, -3.5 },
        { "12dB", &inputGain, 12.0 },
        { "12 dB", &inputGain, 12.0 },
        { "12 DB", &inputGain, 12.0 },
        { "+6", &inputGain, 6.0 },
        { "+ 6", &inputGain, 6.0 },
        { "\xe2\x88\x92" "6", &inputGain, -6.0 },          // U+2212, as the manual prints it
        { "\xe2\x88\x92" "6 dB", &threshold, -6.0 },
        { "-0", &inputGain, 0.0 },
        { ".5", &mix, 0.5 },
        { "5.", &mix, 5.0 },
        { "3,5", &threshold, 3.5 },                       // a decimal comma
        { "-3,25dB", &threshold, -3.25 },
        { "250ms", &attack, 250.0 },
        { "250 MS", &attack, 250.0 },
        { "0.25s", &attack, 250.0 },
        { "1.5s", &attack, 999.9 },                       // 1500 ms, clamped
        { "50%", &mix, 50.0 },
        { "1000", &attack, 999.9 },                       // clamped to the range
        { "0", &attack, 1.0 },
        { "-90", &threshold, -90.0 },
        { "-500", &threshold, -100.0 },
        { "99999999999999999999", &threshold, 24.0 },
        { "2k", &crossover, 2000.0 },
        { "2.5 kHz", &crossover, 2500.0 },
        { "150 Hz", &crossover, 150.0 },
        { "150hz", &crossover, 150.0 },
        { "30000", &crossover, 18000.0 },
    };
    for (const auto& c : cases)
        check (c);
}

TEST (TypedValueParser, RatiosAsEngineersWriteThem)
{
    // A colon form is accepted only as "x:1", with spaces allowed around the colon, and is then
    // clamped like a plain number: "40:1" gives 20 and "0.5" gives 1. "1:4" and "4:2" are refused
    // rather than turned into a quotient.
    const Case cases[] = {
        { "4:1", &ratio, 4.0 },  { "2:1", &ratio, 2.0 },     { "8:1", &ratio, 8.0 },
        { "4", &ratio, 4.0 },    { "2.5", &ratio, 2.5 },     { "2.5:1", &ratio, 2.5 },
        { "4 : 1", &ratio, 4.0 }, { "40:1", &ratio, 20.0 },  { "0.5", &ratio, 1.0 },
        { "1:4", &ratio, refused }, { "4:2", &ratio, refused }, { "4:", &ratio, refused },
        { ":1", &ratio, refused },
    };
    for (const auto& c : cases)
        check (c);
}

TEST (TypedValueParser, MinusInfinityIsTheBottomOnlyWhereTheFieldShowsIt)
{
    // Only the minus-signed forms are accepted, in any letter case and with an optional "dB", and
    // only on inputGain. The same text is refused on threshold, with "ms", without a sign, or
    // spelled out in full.
    const Case cases[] = {
        { "-inf", &inputGain, -100.0 },
        { "-INF", &inputGain, -100.0 },
        { "-\xe2\x88\x9e", &inputGain, -100.0 },
        { "-\xe2\x88\x9e dB", &inputGain, -100.0 },        // as the field displays it
        { "\xe2\x88\x92\xe2\x88\x9e", &inputGain, -100.0 },
        { "-inf", &threshold, refused },
        { "-inf ms", &inputGain, refused },
        { "inf", &inputGain, refused },
        { "\xe2\x88\x9e", &inputGain, refused },
        { "-infinity", &inputGain, refused },
    };
    for (const auto& c : cases)
        check (c);
}

TEST (TypedValueParser, JunkIsRefused)
{
    const char* junk[] = {
        "", "   ", "abc", "nan", "NaN", "-nan", "inf", "+", "-", "++5", "--5", "+-5", "5-3", "1.2.3", "1..2",
        ".", ",", "1e5", "1e99", "1E-3", "0x10", "12ms",  /* wrong unit for dB */
        "12 dB dB", "dB12", "1,500", "12,000",            // could be thousands separators
        "\xc2\xbd", "\xd9\xa3", "\xef\xbc\x97",           // one half, Arabic-Indic three, fullwidth seven
        "12\xe2\x80\xaf" "5",                             // a space inside the number
    };
    for (const auto* text : junk)
    {
        // Each junk string is tried on both dB fields, so the minus-infinity flag cannot turn any
        // of them into a value.
        check ({ text, &inputGain, refused });
        check ({ text, &threshold, refused });
    }
    // Units that are valid on other fields are refused here: ms on percent, and dB and the k
    // multiplier on milliseconds. A lone "-" and the exponent form are refused on the millisecond
    // field as well.
    check ({ "250ms", &mix, refused });
    check ({ "12dB", &attack, refused });
    check ({ "2k", &attack, refused });
    check ({ "1e99", &attack, refused });
    check ({ "-", &attack, refused });

    // 400 nines overflow a double. Either a refusal or a finite, clamped result passes; only
    // infinity or NaN fails. The "0." form holds far more fraction digits than a double keeps.
    const auto huge = juce::String::repeatedString ("9", 400);
    for (const auto& text : { huge, "-" + huge, "0." + huge })
    {
        const auto v = TypedValueParser::parse (text, threshold);
        EXPECT_TRUE (! v.has_value() || std::isfinite (*v));
    }
}
