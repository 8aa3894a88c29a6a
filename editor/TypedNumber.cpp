// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/TypedNumber.h"

#include <cmath>

namespace TypedNumber
{
double parse (const juce::String& text)
{
    auto t = text.trim();
    // Every leading "+" goes, blanks between included: "+ +5" reads 5.
    while (t.startsWithChar ('+'))
        t = t.substring (1).trim();
    // Units and inner blanks are dropped here, so "12 dB" reads 12 and "1 2" reads 12.
    t = t.retainCharacters ("0123456789.,-");

    // The longest prefix of the form -?digits(.digits)?
    int end = t.startsWithChar ('-') ? 1 : 0;
    while (end < t.length() && juce::CharacterFunctions::isDigit (t[end]))
        ++end;
    if (t[end] == '.')
        for (++end; end < t.length() && juce::CharacterFunctions::isDigit (t[end]);)
            ++end;

    const auto number = t.substring (0, end);
    // A lone "-" or "." has no digit and reads 0.
    if (! number.containsAnyOf ("0123456789"))
        return 0.0;
    const double v = number.getDoubleValue();
    // A digit string too long for a double overflows and reads 0.
    return std::isfinite (v) ? v + 0.0 : 0.0; // + 0.0 turns -0 into 0
}
} // namespace TypedNumber
