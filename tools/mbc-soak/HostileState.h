// Crafted plug-in states that once hung or crashed a reader, in the form a
// source's setStateInformation takes: the plug-in's own blob for the
// processor, inside the host's component-state XML for a hosted VST3. (A
// hosted LV2 state is the host's own text; it gets only damaged copies.)
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/processor/HostileStates.h"

#include <juce_audio_processors/juce_audio_processors.h>

inline juce::MemoryBlock hostileState (const juce::String& sourceName, juce::Random& rng)
{
    auto blob = rng.nextBool() ? HostileStates::entityExpansion() : HostileStates::deeplyNested (100000);
    if (sourceName != "VST3")
        return blob;
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (state, wrapped);
    return wrapped;
}
