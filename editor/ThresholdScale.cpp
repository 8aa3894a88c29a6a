// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ThresholdScale.h"

#include <algorithm>
#include <cmath>

ThresholdScale::ThresholdScale (juce::Slider& s) : slider (s)
{
    setName ("mThresholdScale");
    // The strip only paints; mouse clicks pass through it to whatever lies beneath.
    setInterceptsMouseClicks (false, false);
}

// Tries label spacings of 10, 20 and 40 dB in turn and returns the first where no labels clash;
// with step 40 only 0 and -40 are candidates.
std::vector<ThresholdScale::Mark> ThresholdScale::marks() const
{
    // The ticks of the slider lie at every 10 dB from -70 to +20.
    for (int step : { 10, 20, 40 })
    {
        std::vector<Mark> kept;
        bool fits = true;
        for (int dB = 20; dB >= -70; dB -= 10)
        {
            if (dB % step != 0)
                continue;
            const auto text = juce::String (dB);
            const int w = (int) std::ceil (font.getStringWidthFloat (text));
            // Maps the slider's tick position into this strip's coordinates through their common
            // parent.
            const int x = (int) std::lround (slider.getPositionOfValue (dB)) + slider.getX() - getX();
            const juce::Rectangle<int> box (x - w / 2, 0, w, juce::jmin (getHeight(), (int) std::ceil (font.getHeight())));
            // A label that would spill past the strip is skipped without counting as a clash.
            if (! getLocalBounds().contains (box))
                continue;
            // Walking down from +20, each new label must end at least 6 pixels before the previous
            // one begins.
            if (! kept.empty() && box.getRight() + 6 > kept.back().box.getX())
            {
                fits = false;
                continue;
            }
            kept.push_back ({ dB, box });
        }
        // The 40 dB spacing is returned even with clashes, minus the clashing labels.
        if (fits || step == 40)
        {
            std::reverse (kept.begin(), kept.end());
            return kept;
        }
    }
    return {};
}

void ThresholdScale::paint (juce::Graphics& g)
{
    g.setFont (font);
    g.setColour (colour);
    for (const auto& m : marks())
        g.drawText (juce::String (m.dB), m.box, juce::Justification::centred, false);
}
