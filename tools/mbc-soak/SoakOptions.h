// mbc-soak's command line.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

struct SoakOptions
{
    double seconds = 60.0;
    int instances = 4;
    int threads = 2;
    juce::StringArray formats;  // empty: the build's default sources
    bool editors = true;        // needs a display; off without one
    juce::StringArray editorFormats; // empty: editors of every format
    int editorsPerFormat = 0;   // > 0: at most this many editors of one format open at once
    juce::uint32 seed = 1;
    int many = 0;               // > 0: the many-instances measurement instead of a soak
    int block = 64;             // block size of that measurement
    bool help = false;
};

juce::Result parseSoakOptions (const juce::StringArray& args, SoakOptions& options);
juce::String soakUsage();
