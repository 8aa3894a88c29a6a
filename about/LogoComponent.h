// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The logo strip along the top of the main panel; a click opens the about panel.
// Message thread only.
class MBCLogoComponent : public juce::Component
{
public:
    MBCLogoComponent();
    ~MBCLogoComponent() override;

    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override; // Return or Space opens the about panel
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    // Where the wordmark is drawn: at (8, 8), at most 338 x 32, never enlarged.
    static constexpr int logoX = 8, logoY = 8, logoWidth = 338, logoHeight = 32;
    static juce::AffineTransform fitTransform (juce::Rectangle<float> drawableBounds);

private:
    void openAbout();

    std::unique_ptr<juce::Drawable> logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBCLogoComponent)
};
