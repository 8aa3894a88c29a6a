// Text colours that stay readable on the band colours: the contrast ratio of
// the web accessibility guidelines, and the choice of a text colour that
// reaches 4.5:1 on a given background. Pure functions.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ReadableText
{
constexpr float minimumContrast = 4.5f;

// (L1 + 0.05) / (L2 + 0.05) of the two opaque colours' relative luminances: 1 .. 21.
float contrast (juce::Colour a, juce::Colour b);

// preferred if it reaches the minimum on background, otherwise whichever of
// preferred and the near-black alternative reads better.
juce::Colour on (juce::Colour background, juce::Colour preferred);

const juce::Colour darkText { 0xff141414 };
} // namespace ReadableText
