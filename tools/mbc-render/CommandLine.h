// mbc-render's command line: what to render, where, and with which settings.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

struct ParameterSetting
{
    juce::String id;
    juce::String valueText; // parsed against the parameter's range once a processor exists
};

struct RenderSettings
{
    juce::StringArray inputs;
    juce::String output;         // a file for one input, else a directory
    juce::String program;        // name or index; empty: the processor's defaults
    juce::String stateFile;
    juce::String saveStateFile;
    juce::Array<ParameterSetting> sets; // applied last, in command-line order
    juce::String plot;           // a .png for one input, else a directory
    int blockSize = 512;
    int jobs = 0;                // 0: one per core
    bool writeFloat = false;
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

juce::String usageText();
