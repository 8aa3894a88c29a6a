// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/CrossoverLimits.h"

#include <cmath>

namespace CrossoverLimits
{
juce::Range<float> rangeFor (int index, int numBands, const std::array<float, 3>& xo)
{
    // The spacing is 2^(1/3), about 1.26. A lower neighbour at 1000 Hz gives lo of about 1260 Hz.
    const float spacing = std::pow (2.0f, minimumOctaves);
    float lo = lowestHz, hi = highestHz;
    if (index > 0)
        lo = juce::jmax (lo, xo[(size_t) index - 1] * spacing);
    // The upper neighbour counts only when it is active: numBands bands have numBands - 1
    // crossovers. With 2 bands, crossover 0 has no upper neighbour, so hi stays at 18000 Hz.
    if (index + 1 < numBands - 1 && index + 1 < 3)
        hi = juce::jmin (hi, xo[(size_t) index + 1] / spacing);
    if (lo > hi)
        return juce::Range<float>::emptyRange (xo[(size_t) index]);
    return { lo, hi };
}

float clamp (int index, float hz, int numBands, const std::array<float, 3>& crossovers)
{
    const auto r = rangeFor (index, numBands, crossovers);
    // A non-finite hz returns the stored value as it is, without clamping it.
    if (! std::isfinite (hz))
        return crossovers[(size_t) index];
    return juce::jlimit (r.getStart(), r.getEnd(), hz);
}
} // namespace CrossoverLimits
