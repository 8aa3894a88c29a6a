// Renders one audio file through its own processor instance (any thread).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProcessorSetup.h"
#include "RenderResult.h"

#include <atomic>

struct RenderJob
{
    juce::File input, output;
    const ProcessorSettings* settings = nullptr;
    int blockSize = 512;
    bool writeFloat = false;
    std::atomic<juce::int64>* samplesDone = nullptr; // progress, may be null
    const std::atomic<bool>* cancelled = nullptr;    // checked once per block, may be null
};

// Reads the input's length so progress can be shown before rendering; 0 if unreadable.
juce::int64 probeLength (const juce::File& input);

// Never leaves a partial file under the output name: writes to a hidden
// temporary beside it and renames on success only.
RenderResult renderFile (const RenderJob&);
