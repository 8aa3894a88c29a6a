// Undo and redo over whole states: each step keeps the state before and
// after one user action (a drag, a typed value, a preset load, an A/B switch),
// so undoing it puts back exactly what was there. Plain data; no thread of
// its own.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <deque>

template <typename State>
class EditHistory
{
public:
    static constexpr size_t capacity = 100; // steps kept; the oldest go first

    struct Step
    {
        juce::String label;
        State before, after;
    };

    // A new step drops everything that could have been redone.
    void add (Step step)
    {
        steps.erase (steps.begin() + (std::ptrdiff_t) done, steps.end());
        steps.push_back (std::move (step));
        if (steps.size() > capacity)
            steps.pop_front();
        done = steps.size();
    }

    bool canUndo() const noexcept { return done > 0; }
    bool canRedo() const noexcept { return done < steps.size(); }
    juce::String undoLabel() const { return canUndo() ? steps[done - 1].label : juce::String(); }
    juce::String redoLabel() const { return canRedo() ? steps[done].label : juce::String(); }

    // The state to go back to; null when there is nothing to undo.
    const State* undo()
    {
        return canUndo() ? &steps[--done].before : nullptr;
    }

    // The state to go forward to; null when there is nothing to redo.
    const State* redo()
    {
        return canRedo() ? &steps[done++].after : nullptr;
    }

    void clear()
    {
        steps.clear();
        done = 0;
    }

    size_t size() const noexcept { return steps.size(); }

private:
    std::deque<Step> steps;
    size_t done = 0; // steps[0 .. done) are applied
};
