// The texts of the spectrum grid: frequencies along the top, levels at the
// right edge. Only the labels that fit whole in the view and clear of each
// other are kept, so narrow or short views show fewer labels rather than
// merged or clipped ones.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace GridLabels
{
struct Label
{
    juce::String text;
    juce::Rectangle<int> box; // the text's own extent, in view pixels
    bool isLevel = false;
};

constexpr int frequencies[] { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000 };
constexpr int levels[] { 20, 10, 0, -10, -20, -30, -40, -50, -60 };

// Pixel column of a frequency line and row of a level line in a viewW x viewH view.
int frequencyX (int hz, int viewW);
int levelY (int dB, int viewH);

// The labels to draw in a viewW x viewH view with this font.
std::vector<Label> layout (int viewW, int viewH, const juce::Font& font);
} // namespace GridLabels
