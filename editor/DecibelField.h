// One of the typed dB fields (input, output, threshold). Shows the value with
// one decimal and "dB" ("-∞ dB" at the bottom of a gain range); while it has
// the keyboard focus it shows the bare number, all selected. Return or a
// focus loss commits through the parser (refused text flashes the outline
// and keeps the value); Escape restores. Message thread only.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editor/RefusalFlash.h"
#include "editor/TypedValueParser.h"

#include <functional>

class DecibelField : public juce::TextEditor
{
public:
    explicit DecibelField (TypedValueParser::Field rules);

    std::function<float()> read;
    std::function<void (float)> write;

    // Shows the current value, unless the user is typing.
    void refresh();
    // Takes the keyboard focus to type; Return or Escape then gives it back to from.
    void beginEditing (juce::Component* from);
    bool isRefusalShowing() const noexcept { return flash.isShowing(); }

    // Wide enough for "-100.0dB" in the field's font, never narrower than minimum.
    int widthFor (int minimum) const;

    bool keyPressed (const juce::KeyPress&) override;
    void insertTextAtCaret (const juce::String&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    void commit();
    void finish();

    TypedValueParser::Field rules;
    RefusalFlash flash { *this };
    juce::Component::SafePointer<juce::Component> returnFocusTo;
    bool escapePressed = false;
};
