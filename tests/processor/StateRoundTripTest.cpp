// Whatever state a processor accepted, the state it then saves restores to
// the same values, and a repeated "value" attribute counts once, the first
// copy. (Found by fuzzing: with a repeated attribute whose first copy was not
// a number, the last copy was read leniently, "10over2" as 10 Hz, and saved
// again as text that the next restore refused.)
#include "processor/PluginProcessor.h"
#include "tests/processor/HostileStates.h"

#include <gtest/gtest.h>

namespace
{
juce::String stateWith (const juce::String& crossover1Element)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS><PARAM id=\"Band1Gain\" value=\"6.0\"/>"
           + crossover1Element + "<PARAM id=\"NumBands\" value=\"3\"/></PARAMETERS>";
}

float plainOf (juce::AudioProcessor& p, const juce::String& id)
{
    for (auto* param : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (param); r != nullptr && r->paramID == id)
            return r->convertFrom0to1 (r->getValue());
    return -1.0f;
}
} // namespace

TEST (StateRoundTrip, RepeatedAttributesCountOnceAndSavedStatesRestoreTheSame)
{
    juce::ScopedJuceInitialiser_GUI init;
    struct Case { const char* element; float crossover1; };
    const Case cases[] = {
        { "<PARAM id=\"Crossover1\" value=\"200.rossover3\" value=\"10over2\" value=\"2000.0\"/>", 200.0f }, // the one fuzzing found: default
        { "<PARAM id=\"Crossover1\" value=\"junk\" value=\"3000\"/>", 200.0f },
        { "<PARAM id=\"Crossover1\" value=\"500\" value=\"3000\"/>", 500.0f },
        { "<PARAM id=\"Crossover1\" value=\"700\" value=\"nan\"/>", 700.0f },
        { "<PARAM id=\"Crossover1\" value=\"30;0\"/>", 200.0f },
        // A repeated id: the first names the parameter (found by fuzzing: the
        // value tree took the last, and the saved state lost Crossover1).
        { "<PARAM id=\"Crossover1\"  id=\"NumBands\" value=\"800.0\"/>", 800.0f },
        { "<PARAM id=\"Crossover1\" id=\"Band1Gain\" id=\"Crossover2\" value=\"900\"/>", 900.0f },
    };
    for (const auto& c : cases)
    {
        Tarvex_mbcAudioProcessor first, second;
        const auto blob = HostileStates::blobFor (stateWith (c.element));
        first.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_NEAR (plainOf (first, "Crossover1"), c.crossover1, 0.01f) << c.element;
        EXPECT_NEAR (plainOf (first, "Band1Gain"), 6.0f, 1.0e-4f) << c.element;

        juce::MemoryBlock saved;
        first.getStateInformation (saved);
        second.setStateInformation (saved.getData(), (int) saved.getSize());
        for (int i = 0; i < first.getParameters().size(); ++i)
            EXPECT_EQ (first.getParameters()[i]->getValue(), second.getParameters()[i]->getValue())
                << c.element << ": " << first.getParameters()[i]->getName (64);
    }
}
