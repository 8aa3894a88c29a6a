// Runs a command-line tool of this project and captures its exit code and output.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>
#include <vector>

struct ToolRun
{
    int exitCode = -1;
    juce::String out, err;
};

ToolRun runTool (const std::string& executable, const std::vector<std::string>& args, const juce::File& workingDirectory);

// A scratch directory removed at the end of the test.
struct ScratchDirectory
{
    ScratchDirectory();
    ~ScratchDirectory();
    juce::File dir;
    juce::File operator/ (const juce::String& name) const { return dir.getChildFile (name); }
};

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bits = 0;
    bool isFloat = false;
    juce::String format;
};

bool readAudio (const juce::File&, Audio&);
void writeWav (const juce::File&, const juce::AudioBuffer<float>&, double sampleRate, int bits);
juce::AudioBuffer<float> testSignal (int channels, int samples, double sampleRate);
