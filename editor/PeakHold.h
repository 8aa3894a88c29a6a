// Peak-hold ballistics of the input and output level meters, in dB.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace PeakHold
{
    // The bar jumps up to a louder reading and falls at most `fall` dB per
    // update. Readings are limited to the meter's range first, so one
    // infinite input sample shows as full scale and falls back like any
    // peak; NaN reads as the bottom of the range.
    inline float next (float held, float reading, float fall, juce::Range<float> range)
    {
        const auto limit = [range] (float dB) { return std::isnan (dB) ? range.getStart() : range.clipValue (dB); };
        return juce::jmax (limit (held) - fall, limit (reading));
    }
}
