// Where a crossover may go: within 10 Hz .. 18 kHz and at least a third of an
// octave from the neighbouring active crossovers, whatever the window size.
// Dragging, resetting, typing, keys and adding a band all clamp through here.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace CrossoverLimits
{
constexpr float lowestHz = 10.0f, highestHz = 18000.0f;
constexpr float minimumOctaves = 1.0f / 3.0f;

// The range of crossover index with numBands bands, given all three crossovers.
// When old settings leave no room, the range is the current value alone.
juce::Range<float> rangeFor (int index, int numBands, const std::array<float, 3>& crossovers);

// hz clamped to that range.
float clamp (int index, float hz, int numBands, const std::array<float, 3>& crossovers);
} // namespace CrossoverLimits
