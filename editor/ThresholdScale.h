// The numbers of the threshold slider's scale, in a strip under the slider:
// every 10 dB where the window is wide enough, every 20 or 40 dB where it
// is not, each centred under its tick and never touching its neighbours.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ThresholdScale : public juce::Component
{
public:
    // The strip lies under this slider, at the same x and width.
    explicit ThresholdScale (juce::Slider& slider);

    struct Mark { int dB; juce::Rectangle<int> box; };
    std::vector<Mark> marks() const;

    juce::Font font;
    juce::Colour colour { juce::Colours::white };

    void paint (juce::Graphics&) override;

private:
    juce::Slider& slider;
};
