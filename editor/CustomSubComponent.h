// Two painted overlays of the main panel that take no mouse clicks: the right
// area (masks the outer corners of the spectrum and band controls and frames
// them) and the band pointer (the triangle from the band controls up to the
// selected band). Message thread.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MBCPanel;

class CustomSubComponent : public juce::Component
{
public:
    enum class Kind { rightArea, bandPointer };

    explicit CustomSubComponent (Kind);
    ~CustomSubComponent() override;

    void paint (juce::Graphics&) override;

private:
    void paintRightArea (juce::Graphics&);
    void paintBandPointer (juce::Graphics&, const MBCPanel&);

    const Kind kind;
    MBCPanel* panel = nullptr; // found on first paint from the parent

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomSubComponent)
};
