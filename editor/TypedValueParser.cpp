// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/TypedValueParser.h"

#include <cmath>
#include <vector>

namespace TypedValueParser
{
namespace
{
constexpr juce::juce_wchar unicodeMinus = 0x2212, infinity = 0x221e;

// Unit words a field accepts after its number, with the factor each applies.
struct Suffix { const char* text; double factor; };

std::vector<Suffix> suffixesFor (Unit unit)
{
    switch (unit)
    {
        case Unit::decibels:     return { { "db", 1.0 } };
        case Unit::milliseconds: return { { "ms", 1.0 }, { "s", 1000.0 } };
        case Unit::ratio:        return { { ":1", 1.0 } };
        case Unit::percent:      return { { "%", 1.0 } };
        case Unit::hertz:        return { { "hz", 1.0 }, { "khz", 1000.0 }, { "k", 1000.0 } };
    }
    return {};
}

bool isAsciiDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

// The factor of the unit in rest (already trimmed), 1 for no unit, or nothing.
std::optional<double> unitFactor (const juce::String& rest, Unit unit)
{
    if (rest.isEmpty())
        return 1.0;
    const auto compact = rest.removeCharacters (" ").toLowerCase();
    for (const auto& s : suffixesFor (unit))
        if (compact == s.text)
            return s.factor;
    return std::nullopt;
}
} // namespace

juce::String withPlainMinus (const juce::String& typed)
{
    return typed.replaceCharacter (unicodeMinus, '-');
}

std::optional<double> parse (const juce::String& typed, const Field& field)
{
    auto t = withPlainMinus (typed).trim();

    bool negative = false;
    if (t.startsWithChar ('+') || t.startsWithChar ('-'))
    {
        negative = t.startsWithChar ('-');
        t = t.substring (1).trimStart();
    }

    // Minus infinity, as the field displays it or as typed.
    if (negative && (t.startsWithIgnoreCase ("inf") || t.startsWithChar (infinity)))
    {
        const auto rest = t.startsWithChar (infinity) ? t.substring (1) : t.substring (3);
        if (field.showsMinusInfinity && unitFactor (rest.trim(), field.unit).has_value())
            return field.minimum;
        return std::nullopt;
    }

    // Digits, then an optional point or comma and more digits.
    int end = 0;
    while (isAsciiDigit (t[end]))
        ++end;
    const int wholeDigits = end;
    int fractionDigits = 0;
    bool comma = false;
    if (t[end] == '.' || t[end] == ',')
    {
        comma = t[end] == ',';
        for (++end; isAsciiDigit (t[end]); ++end)
            ++fractionDigits;
    }
    if (wholeDigits + fractionDigits == 0)
        return std::nullopt;
    if (comma && fractionDigits == 3 && wholeDigits > 0)
        return std::nullopt; // "1,500": a thousands separator or a decimal comma?

    const auto factor = unitFactor (t.substring (end).trim(), field.unit);
    if (! factor.has_value())
        return std::nullopt;

    double v = t.substring (0, end).replaceCharacter (',', '.').getDoubleValue() * *factor;
    if (! std::isfinite (v))
        return std::nullopt;
    if (negative)
        v = -v;
    return juce::jlimit (field.minimum, field.maximum, v) + 0.0; // + 0.0 turns -0 into 0
}
} // namespace TypedValueParser
