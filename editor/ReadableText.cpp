// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ReadableText.h"

#include <cmath>

namespace ReadableText
{
namespace
{
float linear (juce::uint8 channel)
{
    const float c = (float) channel / 255.0f;
    // Undoes the sRGB transfer curve, so the weights below apply to linear light.
    return c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
}

float luminance (juce::Colour c)
{
    return 0.2126f * linear (c.getRed()) + 0.7152f * linear (c.getGreen()) + 0.0722f * linear (c.getBlue());
}
} // namespace

float contrast (juce::Colour a, juce::Colour b)
{
    const float la = luminance (a), lb = luminance (b);
    // The lighter colour always goes on top, so the order of a and b does not matter; white
    // against black gives 1.05 / 0.05 = 21.
    return (juce::jmax (la, lb) + 0.05f) / (juce::jmin (la, lb) + 0.05f);
}

juce::Colour on (juce::Colour background, juce::Colour preferred)
{
    if (contrast (background, preferred) >= minimumContrast)
        return preferred;
    // When preferred misses the minimum it is still kept unless the dark text contrasts more.
    return contrast (background, darkText) > contrast (background, preferred) ? darkText : preferred;
}
} // namespace ReadableText
