// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/SidechainNotice.h"

#include <cmath>

SidechainNotice::SidechainNotice (std::function<State()> probeToUse) : probe (std::move (probeToUse))
{
    setName ("mSidechainNotice");
    // Clicks pass through to the spectrum beneath.
    setInterceptsMouseClicks (false, false);
    // Takes the first state at once instead of waiting for the first timer tick.
    refresh();
    startTimerHz (5);
}

juce::String SidechainNotice::textFor (State s)
{
    switch (s)
    {
        case State::key:   return "Detectors: key";
        case State::noKey: return "No key connected: the bands hear silence";
        // Audio has no text; the notice is hidden then.
        case State::audio: break;
    }
    return {};
}

void SidechainNotice::placeIn (juce::Rectangle<int> area)
{
    anchor = area;
    place();
}

void SidechainNotice::place()
{
    // Below the frequency labels and left of the level scale, which stay readable.
    constexpr int labelRow = 24, levelScale = 34;
    // With an anchor 400 wide and text 100 wide: min(400 - 34 - 4, 100 + 12) = 112, placed so its
    // right edge sits 34 left of the anchor's right edge.
    const int width = juce::jmin (anchor.getWidth() - levelScale - 4, (int) std::ceil (font.getStringWidthFloat (textFor (state))) + 12);
    const int height = (int) std::ceil (font.getHeight()) + 6;
    // An anchor too narrow for the scale gives a negative width, held at zero.
    setBounds (anchor.getRight() - levelScale - width, anchor.getY() + labelRow, juce::jmax (0, width), height);
}

void SidechainNotice::refresh()
{
    // Without a probe the notice reads as audio and stays hidden.
    const auto now = probe != nullptr ? probe() : State::audio;
    // Visibility is set on every tick; the bounds and the repaint change only with the state.
    setVisible (now != State::audio);
    if (now == state)
        return;
    state = now;
    place(); // the text's width changed
    repaint();
}

void SidechainNotice::paint (juce::Graphics& g)
{
    const auto text = textFor (state);
    if (text.isEmpty())
        return;
    const auto colour = state == State::noKey ? warningColour : textColour;
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, getLocalBounds().reduced (6, 0), juce::Justification::centred, false);
}
