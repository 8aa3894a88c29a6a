// One self-rewriting line on stderr, shown only when stderr is a terminal.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

class ProgressBar
{
public:
    ProgressBar();

    bool isShown() const { return shown; }
    void draw (juce::int64 done, juce::int64 total, int filesDone, int files);
    void clear(); // before other text goes to the terminal

private:
    bool shown = false;
    bool drawn = false;
};
