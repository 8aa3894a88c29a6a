// Reads a value the user typed into a spinner, a dB field or a crossover
// field. What is accepted (and written in the manual):
//   - one number: digits with an optional point or comma and fraction
//     ("3,5" is 3.5), an optional leading "+", "-" or U+2212 minus;
//   - followed by the field's unit, with or without a space, in any case
//     ("12dB", "12 db", "250ms", "1.5s" = 1500 ms, "2k" / "2 kHz" = 2000 Hz,
//     "4:1" for a ratio);
//   - "-inf" or "-∞" (with the unit or not) where the field itself shows
//     "-∞", meaning the bottom of its range.
// Everything else is refused, the field keeps its value: letters, a second
// sign or point, another unit, exponents ("1e99"), "nan", "inf", empty
// text, a comma followed by exactly three digits ("1,500" could be a
// thousands separator) and a ratio written the other way round ("1:4").
// A number outside the range is clamped to it.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace TypedValueParser
{
enum class Unit
{
    decibels,     // "dB"
    milliseconds, // "ms", or "s" for seconds
    ratio,        // ":1"
    percent,      // "%"
    hertz         // "Hz", or "k" / "kHz" for kilohertz
};

struct Field
{
    Unit unit;
    double minimum, maximum;
    bool showsMinusInfinity = false; // "-inf" / "-∞" reads as the minimum
};

// The clamped value, or nothing when the text is refused.
std::optional<double> parse (const juce::String& text, const Field& field);

// Text as a field shows it while typing: the U+2212 minus, which the
// Aileron fonts lack, becomes "-".
juce::String withPlainMinus (const juce::String& typed);
} // namespace TypedValueParser
