// The soak's damaged states for a hosted VST3 damage the plug-in's blob only:
// the host's XML around it stays as the host wrote it, so the soak tests the
// plug-in's reader, never JUCE's host-side parser (which can loop forever on
// damaged markup, hanging the soak).
#include "HostileState.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock savedByAHost (const juce::MemoryBlock& blob)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
    state.createNewChildElement ("IEditController")->addTextElement ("4.ZAR.");
    juce::MemoryBlock saved;
    juce::AudioProcessor::copyXmlToBinary (state, saved);
    return saved;
}

juce::MemoryBlock componentOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    if (auto* component = xml.getChildByName ("IComponent"))
        blob.fromBase64Encoding (component->getAllSubText());
    return blob;
}
} // namespace

TEST (SoakStates, DamageToAHostedVst3StateStaysInsideThePluginsBlob)
{
    const juce::String text = R"(<?xml version="1.0"?><MBC><PARAM id="InputGain" value="3.0"/></MBC>)";
    const juce::MemoryBlock blob (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto saved = savedByAHost (blob);
    juce::Random rng (1);
    int changed = 0;
    for (int k = 0; k < 500; ++k)
    {
        const auto damaged = damagedState ("VST3", saved, rng);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (damaged.getData(), (int) damaged.getSize());
        ASSERT_NE (xml, nullptr) << k;
        ASSERT_TRUE (xml->hasTagName ("VST3PluginState"));
        ASSERT_EQ (xml->getNumChildElements(), 2);
        EXPECT_EQ (xml->getChildByName ("IEditController")->getAllSubText(), "4.ZAR.");
        changed += componentOf (*xml) != blob ? 1 : 0;
    }
    EXPECT_GT (changed, 400) << "the blob itself is damaged";
}

TEST (SoakStates, OtherSourcesTakeTheirStateDamagedAsAWhole)
{
    const juce::MemoryBlock blob ("0123456789abcdef", 16);
    juce::Random rng (2);
    int changed = 0;
    for (int k = 0; k < 100; ++k)
        changed += damagedState ("in-process", blob, rng) != blob ? 1 : 0;
    EXPECT_GT (changed, 80);
}
