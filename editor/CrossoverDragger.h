// The handle of one crossover on the spectrum view: a grab rectangle, a
// vertical line through the view and the frequency text. The spectrum panel
// places it and does the dragging; this only draws and reports whether the
// last press landed on the handle. Message thread.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class CrossoverDragger : public juce::Component
{
public:
    CrossoverDragger();
    ~CrossoverDragger() override;

    juce::Rectangle<float> getHandle() const { return handle; }
    juce::Rectangle<float> getTextArea() const { return textArea; }
    bool isHandleGrabbed() const { return handleGrabbed; }

    float frequency = 1000.0f; // Hz, written by the spectrum panel
    juce::Colour colour { juce::Colours::transparentBlack };
    juce::Colour background { juce::Colours::transparentBlack };
    juce::Font font;

    static juce::String frequencyText (float hz);

    // The frequency text left of the handle instead of right of it, where the
    // right side is taken by the next handle or the view's edge; lowered puts
    // it under the handle, where neither side has room.
    void setLabelPlacement (bool left, bool lowered);
    bool isLabelOnLeft() const noexcept { return labelOnLeft; }
    bool isLabelLowered() const noexcept { return labelLowered; }
    static constexpr float labelGap = 8.0f;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

private:
    bool inHandle (juce::Point<float> p) const;

    juce::Rectangle<float> handle;
    juce::Rectangle<float> textArea;
    bool handleGrabbed = false;
    bool labelOnLeft = false;
    bool labelLowered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrossoverDragger)
};
