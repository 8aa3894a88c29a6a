// A short red outline that tells the user a typed value was refused and the
// field kept its value. The field starts it and draws it over its children.
// Message thread only.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class RefusalFlash : private juce::Timer
{
public:
    explicit RefusalFlash (juce::Component& field) : owner (field) {}

    void start();
    void stop();
    bool isShowing() const noexcept { return showing; }
    void paint (juce::Graphics&) const;

    static constexpr int durationMs = 700;
    static juce::Colour colour() { return juce::Colour (0xffff4d4d); }

private:
    void timerCallback() override;

    juce::Component& owner;
    bool showing = false;
};
