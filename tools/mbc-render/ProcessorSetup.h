// Drives the plug-in's processor through the host interface only: programs,
// state and parameters by ID in plain units, as a host would.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

std::unique_ptr<juce::AudioProcessor> createProcessor();

juce::RangedAudioParameter* findParameter (juce::AudioProcessor&, const juce::String& id);

// Accepts a program's index or its name (letter case ignored).
juce::Result findProgram (juce::AudioProcessor&, const juce::String& nameOrIndex, int& index);

// Reads a state blob: the raw bytes a host or --save-state stores, the same in
// either base64 form, or a .vstpreset (its component chunk).
juce::Result readStateFile (const juce::File&, juce::MemoryBlock& blob);

// The settings every rendered file gets, resolved once and checked.
struct ProcessorSettings
{
    int program = -1;
    juce::MemoryBlock state;
    juce::File key; // --sidechain; none: the detectors hear the input
    struct Value { juce::String id; float plain; };
    juce::Array<Value> values;
};

// Checks the command line's program, state, key and --set values against a processor.
juce::Result resolveSettings (juce::AudioProcessor&, const RenderSettings&, ProcessorSettings&);

// Program or state first, then each --set in order.
void applySettings (juce::AudioProcessor&, const ProcessorSettings&);

juce::String describePrograms (juce::AudioProcessor&);
juce::String describeParameters (juce::AudioProcessor&);
