// Keyboard work on the spectrum view. On the view itself: Left/Right select
// the previous or next band, S and B switch the selected band's solo and
// bypass, Insert or "+" adds a band, Delete or "-" removes the highest one.
// On a crossover handle: Left/Right (or Down/Up) move it by a twelfth of an
// octave (Shift: a 48th), Page Up/Down by an octave, Home resets it, Return
// or F2 opens its frequency field. Message thread only.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MBCSpectrumPanel;

class SpectrumKeys : public juce::KeyListener
{
public:
    explicit SpectrumKeys (MBCSpectrumPanel& p) : panel (p) {}
    bool keyPressed (const juce::KeyPress&, juce::Component* origin) override;

private:
    bool crossoverKey (int index, const juce::KeyPress&);
    bool bandKey (const juce::KeyPress&);

    MBCSpectrumPanel& panel;
};
