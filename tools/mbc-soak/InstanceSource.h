// Where the soak's plug-in instances come from: the built VST3 or LV2 bundle
// loaded through JUCE's plug-in hosting, or the processor class itself.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

struct InstanceSource
{
    virtual ~InstanceSource() = default;
    virtual juce::String name() const = 0; // "VST3", "LV2", "in-process"
    // Message thread. Null with `error` set when the instance cannot be made.
    virtual std::unique_ptr<juce::AudioProcessor> create (double sampleRate, int blockSize, juce::String& error) = 0;
};

// The sources a build of the soak offers, by the names given on the command
// line; fills `error` for an unknown or unusable one.
std::vector<std::unique_ptr<InstanceSource>> makeSources (const juce::StringArray& names, juce::String& error);
juce::StringArray defaultSourceNames();
