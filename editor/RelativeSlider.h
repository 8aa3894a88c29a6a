// A linear slider that moves by how far it is dragged, never to where it was
// clicked: unitsPerPixel per pixel, a tenth of that with Shift or Ctrl held.
// With the keyboard focus, the arrow keys step it (Shift: by 0.1), Page Up/Down
// by pageStep, Home and End go to the ends, Delete to the default value, and
// Return or F2 ask the owner to open its text field. Message thread only.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class RelativeSlider : public juce::Slider
{
public:
    RelativeSlider();

    double unitsPerPixel = 0.25;
    double keyStep = 0.5, pageStep = 6.0, defaultValue = 0.0;
    static constexpr double fineFactor = 0.1;
    std::function<void()> onEditRequest;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    void paint (juce::Graphics&) override;

private:
    juce::Point<float> lastDrag;
    double dragValue = 0.0;
};
