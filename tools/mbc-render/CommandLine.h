// mbc-render's command line: what to render, where, and with which settings.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

struct ParameterSetting
{
    juce::String id;
    juce::String valueText; // parsed against the parameter's range once a processor exists
};

struct RenderSettings
{
    juce::StringArray inputs;
    juce::String inputList;      // --inputs: a file of paths, one a line; "-": standard input
    juce::String output;         // a file for one input, else a directory
    juce::String program;        // name or index; empty: the processor's defaults
    juce::String stateFile;
    juce::String saveStateFile;
    juce::String sidechain;      // --sidechain: the key the detectors hear (turns UseSidechain on)
    juce::Array<ParameterSetting> sets; // applied last, in command-line order
    juce::String plot;           // a .png for one input, else a directory
    juce::String report;         // JSON lines, appended to as each file finishes
    std::optional<double> targetLufs;
    double truePeakMax = -1.0;
    int shard = 0, shards = 1;   // --shard K/N: inputs K, K+N, K+2N, ... (K from 0)
    int blockSize = 512;
    int jobs = 0;                // 0: one per core
    bool writeFloat = false;
    bool skipExisting = false;
    bool measureLoudness = true; // --no-loudness: peak and RMS only, for speed
    bool listPrograms = false;
    bool listParameters = false;
    bool showHelp = false;
};

// argv (without argv[0]) as text. Fails on an argument that is not valid
// UTF-8 (a file name in another encoding, say): JUCE's strings read such
// bytes past their end.
juce::Result argumentsFrom (int argc, const char* const* argv, juce::StringArray& args);

// Fills settings from the arguments; the Result carries a one-line error.
juce::Result parseCommandLine (const juce::StringArray& args, RenderSettings& settings);

// Adds the paths of --inputs (after those given as arguments); one-line error.
juce::Result readInputList (RenderSettings& settings, std::istream& standardInput);

juce::String usageText();
