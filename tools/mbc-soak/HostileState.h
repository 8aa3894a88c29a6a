// States a reader must survive, in the form a source's setStateInformation
// takes: the plug-in's own blob for the processor, inside the host's
// component-state XML for a hosted VST3. The damage always lands in the
// plug-in's blob: the host's wrapper is the host's own business (JUCE's VST3
// hosting parses it with a reader that can loop forever on damaged markup).
// A hosted LV2 state is the host's own text and is loaded only as saved.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SoakSignal.h"
#include "tests/processor/HostileStates.h"

#include <juce_audio_processors/juce_audio_processors.h>

inline juce::MemoryBlock wrappedForHostedVst3 (const juce::MemoryBlock& blob)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (state, wrapped);
    return wrapped;
}

inline juce::MemoryBlock hostileState (const juce::String& sourceName, juce::Random& rng)
{
    auto blob = rng.nextBool() ? HostileStates::entityExpansion() : HostileStates::deeplyNested (100000);
    return sourceName == "VST3" ? wrappedForHostedVst3 (blob) : blob;
}

// A saved state with its plug-in blob damaged; for a hosted VST3 the blob is
// taken out of the host's XML (which the host wrote, so it parses) and put back.
inline juce::MemoryBlock damagedState (const juce::String& sourceName, juce::MemoryBlock state, juce::Random& rng)
{
    if (sourceName != "VST3")
    {
        damage (state, rng);
        return state;
    }
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return state;
    juce::MemoryBlock blob;
    blob.fromBase64Encoding (component->getAllSubText());
    damage (blob, rng);
    component->deleteAllTextElements();
    component->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary (*xml, damaged);
    return damaged;
}
