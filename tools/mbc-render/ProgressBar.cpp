// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressBar.h"

#include <cstdio>
#include <unistd.h>

// Decided once: when stderr is redirected to a file or pipe, draw and clear do nothing, so no
// carriage returns end up in logs.
ProgressBar::ProgressBar() : shown (isatty (STDERR_FILENO) != 0) {}

void ProgressBar::draw (juce::int64 done, juce::int64 total, int filesDone, int files)
{
    if (! shown)
        return;

    constexpr int cells = 40;
    // Example: 30 of 120 gives 0.25, which is 10 '#', 30 '-' and " 25%". A zero total shows an
    // empty bar.
    const auto fraction = total > 0 ? juce::jlimit (0.0, 1.0, (double) done / (double) total) : 0.0;
    const auto full = (int) (fraction * cells);
    juce::String bar;
    bar << "\r[" << juce::String::repeatedString ("#", full) << juce::String::repeatedString ("-", cells - full) << "] "
        << juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) << "%  " << filesDone << "/" << files << " files";
    std::fputs (bar.toRawUTF8(), stderr);
    std::fflush (stderr);
    drawn = true;
}

void ProgressBar::clear()
{
    if (drawn)
    {
        // Returns to column 0 and erases to the end of the line, leaving the cursor where the next
        // text should start.
        std::fputs ("\r\033[K", stderr);
        std::fflush (stderr);
        drawn = false;
    }
}
