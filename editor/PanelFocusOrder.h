// The order in which Tab and Shift-Tab go through the window's controls
// (wrapping round), skipping hidden ones. Components with an alias (a text
// field opened from its slider) continue from the alias. While the overlay
// (the about panel) is showing, Tab stays among its own controls.
// Message thread only.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class PanelFocusOrder : public juce::ComponentTraverser
{
public:
    using Alias = std::pair<juce::Component*, juce::Component*>;
    PanelFocusOrder (std::vector<juce::Component*> order, std::vector<Alias> aliases, juce::Component* overlay);

    juce::Component* getDefaultComponent (juce::Component*) override;
    juce::Component* getNextComponent (juce::Component*) override;
    juce::Component* getPreviousComponent (juce::Component*) override;
    std::vector<juce::Component*> getAllComponents (juce::Component*) override;

private:
    juce::Component* step (juce::Component* current, int direction);

    std::vector<juce::Component*> order;
    std::vector<Alias> aliases;
    juce::Component* overlay;
};
