// The small text field in which a crossover frequency is typed: opened by a
// double-click on a crossover's frequency text, or by Return or F2 on a
// focused handle. Return commits a value the parser accepts ("1.5k", "150 Hz",
// "2,5 kHz"), refused text flashes and stays for correcting; Escape or a click
// elsewhere closes it. Message thread only.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editor/RefusalFlash.h"
#include "editor/TypedValueParser.h"

#include <functional>

class CrossoverFrequencyField : public juce::TextEditor
{
public:
    CrossoverFrequencyField();

    // Shows hz in area, all selected, with the keyboard focus; a commit calls onCommit (index, hz).
    void open (int index, float hz, juce::Rectangle<int> area, juce::Component* returnFocusTo);
    int getIndex() const noexcept { return index; }
    bool isRefusalShowing() const noexcept { return flash.isShowing(); }

    std::function<void (int, float)> onCommit;

    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override;
    void insertTextAtCaret (const juce::String&) override;
    void paintOverChildren (juce::Graphics&) override;

private:
    void close();

    int index = -1;
    RefusalFlash flash { *this };
    juce::Component::SafePointer<juce::Component> returnFocusTo;
    bool closing = false;
};
