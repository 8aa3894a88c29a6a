// --report: one JSON object per input on a line of its own, appended as each
// file finishes, so a pipeline can follow a batch and several processes (shards,
// reruns) can add to the same file.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommandLine.h"
#include "RenderResult.h"

#include <mutex>

class JsonReport
{
public:
    ~JsonReport();

    // Opens (creating if needed) for appending; one-line error if it cannot.
    juce::Result open (const juce::File&);
    bool isOpen() const { return fd >= 0; }

    // Thread-safe: one write per line, so lines of concurrent writers never mix.
    juce::Result add (const RenderResult&, const RenderSettings&);

private:
    int fd = -1;
    juce::File file;
    std::mutex writing;
};

// The report's line for a result (without the line end).
std::string reportLine (const RenderResult&, const RenderSettings&);
