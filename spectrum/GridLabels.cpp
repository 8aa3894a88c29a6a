// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/GridLabels.h"

#include "spectrum/SpectrumAxes.h"

#include <cmath>

namespace GridLabels
{
namespace
{
    constexpr int gap = 6; // between two labels, so they read as separate numbers

    bool clashes (const juce::Rectangle<int>& box, const std::vector<Label>& kept)
    {
        for (const auto& k : kept)
            if (k.box.expanded (gap / 2, 1).intersects (box.expanded (gap / 2, 1)))
                return true;
        return false;
    }

    juce::String frequencyText (int hz)
    {
        return hz >= 1000 ? juce::String (hz / 1000) + "k" : juce::String (hz);
    }
}

int frequencyX (int hz, int viewW)
{
    return (int) (SpectrumAxes::FrequencyToX (hz) * viewW + 0.5);
}

int levelY (int dB, int viewH)
{
    return (int) (SpectrumAxes::AmplitudeToV (std::pow (10.0, dB / 20.0)) * viewH + 0.5);
}

std::vector<Label> layout (int viewW, int viewH, const juce::Font& font)
{
    std::vector<Label> kept;
    const auto view = juce::Rectangle<int> (viewW, viewH);
    const int textH = (int) std::ceil (font.getHeight());
    auto widthOf = [&font] (const juce::String& s) { return (int) std::ceil (font.getStringWidthFloat (s)); };

    // Frequencies by importance: the decades, then 200 Hz, 2k, then the rest.
    // Thinning then leaves an even spread instead of whatever comes first.
    for (int hz : { 100, 1000, 10000, 20, 200, 2000, 50, 500, 5000 })
    {
        const auto text = frequencyText (hz);
        const juce::Rectangle<int> box (frequencyX (hz, viewW) + 4, 2, widthOf (text), textH);
        if (view.contains (box) && ! clashes (box, kept))
            kept.push_back ({ text, box, false });
    }

    // Levels just above their lines at the right edge, from 0 dB outwards.
    for (int dB : { 0, -20, -40, 20, 10, -10, -30, -50, -60 })
    {
        const auto text = juce::String (dB);
        const int w = widthOf (text);
        const juce::Rectangle<int> box (viewW - 2 - w, levelY (dB, viewH) - 2 - textH, w, textH);
        if (view.contains (box) && ! clashes (box, kept))
            kept.push_back ({ text, box, true });
    }
    return kept;
}
} // namespace GridLabels
