// Reads a number the user typed into a spinner or a dB field: blanks and
// leading "+" signs dropped, only "0123456789.,-" kept, then an optional
// minus, digits, an optional point and fraction; anything else (a comma, a
// second point or sign) ends the number. Locale-independent; the result is
// always finite: empty, unreadable or overflowing text reads 0.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace TypedNumber
{
    double parse (const juce::String& text);
}
