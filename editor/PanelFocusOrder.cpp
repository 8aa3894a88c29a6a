// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/PanelFocusOrder.h"

#include <algorithm>

// Only the order and aliases are stored; nothing is checked here, so each component in `order`
// must outlive this traverser.
PanelFocusOrder::PanelFocusOrder (std::vector<juce::Component*> o, std::vector<Alias> a, juce::Component* over)
    : order (std::move (o)), aliases (std::move (a)), overlay (over)
{
}

std::vector<juce::Component*> PanelFocusOrder::getAllComponents (juce::Component*)
{
    // While the overlay is showing, JUCE's default traverser lists the overlay's own focusable
    // descendants, so Tab never leaves it.
    if (overlay != nullptr && overlay->isShowing())
        return juce::KeyboardFocusTraverser().getAllComponents (overlay);
    std::vector<juce::Component*> r;
    // Keeps the given order but drops anything hidden, disabled or not wanting focus, so Tab skips
    // it rather than landing on it.
    for (auto* c : order)
        if (c->isShowing() && c->getWantsKeyboardFocus() && c->isEnabled())
            r.push_back (c);
    return r;
}

juce::Component* PanelFocusOrder::getDefaultComponent (juce::Component* parent)
{
    const auto all = getAllComponents (parent);
    return all.empty() ? nullptr : all.front();
}

juce::Component* PanelFocusOrder::getNextComponent (juce::Component* current) { return step (current, 1); }
juce::Component* PanelFocusOrder::getPreviousComponent (juce::Component* current) { return step (current, -1); }

juce::Component* PanelFocusOrder::step (juce::Component* current, int direction)
{
    const auto all = getAllComponents (nullptr);
    if (all.empty())
        return nullptr;
    // A text field opened from its slider is not in the order, so it is replaced by its slider and
    // the step continues from the slider's place.
    for (auto [from, to] : aliases)
        if (current == from)
            current = to;
    const auto it = std::find (all.begin(), all.end(), current);
    // With focus outside the list, Tab starts at the first control and Shift-Tab at the last.
    if (it == all.end())
        return direction > 0 ? all.front() : all.back();
    const auto n = (long) all.size();
    // Adding n before the modulo keeps the index non-negative: with 5 controls, stepping back from
    // index 0 gives (0 - 1 + 5) % 5 = 4, the last one.
    const auto i = ((long) (it - all.begin()) + direction + n) % n;
    return all[(size_t) i];
}
