// Which signal the bands' detectors hear, shown over the spectrum while the
// sidechain switch is on: "Detectors: key", or "No key connected: the bands
// hear silence" when the host has given the key input no channels. Hidden
// while the switch is off (the detectors hear the audio).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SidechainNotice : public juce::Component, private juce::Timer
{
public:
    enum class State { audio, key, noKey };

    // `probe` says what the detectors hear; asked on the message thread, five
    // times a second (a host may connect the key while the window is open).
    explicit SidechainNotice (std::function<State()> probe);

    void refresh();
    State getState() const noexcept { return state; }
    static juce::String textFor (State);
    // Sits near the top right corner of `area` (the spectrum's bounds in the
    // parent), as wide as its text.
    void placeIn (juce::Rectangle<int> area);

    juce::Font font { 13.0f, juce::Font::bold };
    juce::Colour textColour { juce::Colours::white }, warningColour { juce::Colour (0xffffc24d) };

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { refresh(); }

    void place();

    std::function<State()> probe;
    State state = State::audio;
    juce::Rectangle<int> anchor;
};
