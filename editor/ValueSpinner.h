// A numeric box changed by dragging up and down (pointer hidden, unbounded),
// by a click and typing, or reset by a double-click. Every user change is
// announced synchronously to the change listeners. Message thread only.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ValueSpinner : public juce::TextEditor,
                     public juce::ChangeBroadcaster,
                     private juce::TextEditor::Listener,
                     private juce::Timer
{
public:
    ValueSpinner();
    ~ValueSpinner() override;

    // Clamps to minimum..maximum and shows one decimal plus the suffix; no change message.
    void setValue (double newValue);
    double getValue() const { return value; }
    bool isDragging() const { return dragging; }
    void applyTheme();

    // Set by the owner after construction.
    juce::String suffix;
    double minimum = 0.01;
    double maximum = 100.0;
    double defaultValue = 1.0;
    double sensitivity = 1.0; // value per pixel, or log-value per pixel when logarithmic
    bool logarithmic = false;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    void textEditorTextChanged (juce::TextEditor&) override;
    void timerCallback() override;
    void centreText();
    void commit();
    void announce();

    bool dragging = false;
    juce::Point<float> lastDragPosition;
    double value = 1.0;
    bool escapePressed = false;
    float verticalTextNudge = 0.0f;
    bool clickPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueSpinner)
};
