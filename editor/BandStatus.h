// The selected band's name and its gain reduction as a number, shown above
// the threshold meter: "Band 2" and "GR -3.2 dB". The reduction is the band's
// gain change without its make-up gain, the same quantity the meter shows as
// the distance between its two bars. On one line where it fits, else two.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class BandStatus : public juce::Component
{
public:
    BandStatus();

    void setBand (int bandIndex);
    // gainChangeDb and makeUpDb as the meter frame and the settings give them;
    // wetPercent scales the make-up gain as it scales the band's gain.
    void setReduction (float gainChangeDb, float makeUpDb, float wetPercent);
    void clearReduction(); // no meter frames: the number would be stale

    juce::String getBandText() const { return "Band " + juce::String (band + 1); }
    juce::String getReductionText() const;
    bool isOnOneLine() const;

    juce::Font font;
    juce::Colour colour { juce::Colours::white };

    void paint (juce::Graphics&) override;

    static juce::String reductionText (float reductionDb);

private:
    int band = 0;
    bool hasReduction = false;
    float reduction = 0.0f;
};
