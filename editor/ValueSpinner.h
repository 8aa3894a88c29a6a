// A numeric box changed by dragging up and down (pointer hidden, unbounded),
// by the mouse wheel, by a click on its up or down chevron, by a click and
// typing, or reset by a double-click. With the keyboard focus but not typing,
// the arrow keys step it (Shift: by 0.1), Page Up/Down by ten steps, Home and
// End go to the ends of the range, Delete to the default, and Return or F2
// starts typing. Typed text that is not a value is refused with a flash.
// Every user change is announced synchronously to the change listeners.
// Message thread only.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editor/RefusalFlash.h"
#include "editor/TypedValueParser.h"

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
    bool isEditing() const { return editing; }
    bool isRefusalShowing() const noexcept { return flash.isShowing(); }
    void applyTheme();

    // Starts typing: the bare number, all selected, with the keyboard focus.
    void beginEditing();
    // One step up (+1) or down (-1) and a change message; fine steps are 0.1.
    void step (int direction, bool fine);

    // Set by the owner after construction.
    juce::String suffix;
    TypedValueParser::Unit unit = TypedValueParser::Unit::decibels;
    double minimum = 0.01;
    double maximum = 100.0;
    double defaultValue = 1.0;
    double sensitivity = 1.0; // value per pixel, or log-value per pixel when logarithmic
    bool logarithmic = false;

    static constexpr int pixelsPerStep = 5; // a step moves as far as a 5-pixel drag
    static constexpr int chevronZone = 9;   // clicks this close to the top or bottom step

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void insertTextAtCaret (const juce::String&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    void textEditorTextChanged (juce::TextEditor&) override;
    void timerCallback() override;
    void centreText();
    void endEditing (bool keep);
    void announce();
    void setAndAnnounce (double v);
    bool browseKey (const juce::KeyPress&);

    bool dragging = false;
    bool editing = false;
    juce::Point<float> lastDragPosition;
    double value = 1.0;
    bool escapePressed = false;
    float verticalTextNudge = 0.0f;
    bool clickPending = false;
    bool keepFocusAfterEdit = false;
    RefusalFlash flash { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueSpinner)
};
