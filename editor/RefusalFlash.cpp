// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/RefusalFlash.h"

void RefusalFlash::start()
{
    showing = true;
    // Starting again restarts the timer, so the outline lasts from the latest refusal.
    startTimer (durationMs);
    owner.repaint();
}

void RefusalFlash::paint (juce::Graphics& g) const
{
    if (! showing)
        return;
    g.setColour (colour());
    g.drawRect (owner.getLocalBounds(), 2);
}

void RefusalFlash::stop()
{
    stopTimer();
    // Repaints only if the outline was showing, so a stop with nothing drawn costs no repaint.
    if (std::exchange (showing, false))
        owner.repaint();
}

void RefusalFlash::timerCallback()
{
    stop();
}
