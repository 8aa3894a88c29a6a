// Renders one audio file through its own processor instance (any thread).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProcessorSetup.h"
#include "RenderResult.h"

#include <atomic>
#include <optional>

struct RenderJob
{
    juce::File input, output;
    const ProcessorSettings* settings = nullptr;
    int blockSize = 512;
    bool writeFloat = false;
    std::optional<double> targetLufs; // set Output Gain so the output has this integrated loudness
    double truePeakMax = -1.0;        // dBTP a target render may reach before it is flagged
    bool skipExisting = false;        // keep an output that is already complete
    bool measureLoudness = true;      // false: peak and RMS only (no target then)
    bool keepShapes = true;           // the plot's reduced signals; false: no plot is drawn
    std::atomic<juce::int64>* samplesDone = nullptr; // progress, may be null
    const std::atomic<bool>* cancelled = nullptr;    // checked once per block, may be null
};

// Reads the input's length so progress can be shown before rendering; 0 if unreadable.
juce::int64 probeLength (const juce::File& input);

// The loudness a target render lands within, in LU.
inline constexpr double targetTolerance = 0.1;

// Never leaves a partial file under the output name: writes to a hidden
// temporary beside it and renames on success only. With a loudness target the
// file is rendered once to measure, then again with the Output Gain that
// reaches the target (again if needed: the correction is exact unless the
// processor's output stage is not linear).
RenderResult renderFile (const RenderJob&);

// Hidden temporaries of this output left by a run that was killed outright.
juce::Array<juce::File> staleTemporaries (const juce::File& output);

// An output that opens as audio with the input's length, channels and rate.
bool isCompleteOutput (const juce::File& output, const juce::File& input);
