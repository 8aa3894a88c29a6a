// A state restored and followed by prepareToPlay sounds the same from the
// first sample whatever the instance played before: a fresh instance, one
// that played other settings, and one that already had these settings give
// the same output bit for bit. (Found by mbc-soak: prepareToPlay reset the
// engine with the settings of the last block, and the first block after it
// glided from those.)
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
struct Instance
{
    Tarvex_mbcAudioProcessor processor;
    juce::MidiBuffer midi;

    void set (const juce::String& id, float plain)
    {
        for (auto* p : processor.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p); r != nullptr && r->paramID == id)
                r->setValueNotifyingHost (r->convertTo0to1 (plain));
    }

    // A tone at -6 dBFS with a little noise, block after block.
    juce::AudioBuffer<float> play (int blocks, int block, juce::uint32 seed)
    {
        juce::Random rng ((juce::int64) seed);
        juce::AudioBuffer<float> all (2, blocks * block);
        for (int k = 0; k < blocks; ++k)
        {
            juce::AudioBuffer<float> b (2, block);
            for (int i = 0; i < block; ++i)
                for (int c = 0; c < 2; ++c)
                    b.setSample (c, i, 0.5f * std::sin (0.05f * (float) (k * block + i)) + 0.05f * (rng.nextFloat() - 0.5f));
            processor.processBlock (b, midi);
            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, k * block, b, c, 0, block);
        }
        return all;
    }
};

juce::MemoryBlock loudSettings()
{
    Instance source;
    source.set ("InputGain", 6.0f);
    source.set ("Band2Gain", 12.0f);
    source.set ("Band3Threshold", -40.0f);
    source.set ("Crossover1", 500.0f);
    source.set ("WetMix", 70.0f);
    juce::MemoryBlock state;
    source.processor.getStateInformation (state);
    return state;
}
} // namespace

TEST (RestoreThenPrepare, OutputIsTheSameWhateverTheInstancePlayedBefore)
{
    juce::ScopedJuceInitialiser_GUI init;
    const auto state = loudSettings();

    struct History { const char* what; bool plays; bool sameSettings; };
    const History histories[] = { { "fresh", false, false }, { "played other settings", true, false },
                                  { "played these settings", true, true } };

    std::vector<juce::AudioBuffer<float>> outputs;
    for (const auto& h : histories)
    {
        Instance in;
        in.processor.prepareToPlay (48000.0, 256);
        if (h.sameSettings)
            in.processor.setStateInformation (state.getData(), (int) state.getSize());
        else
        {
            in.set ("OutputGain", -20.0f);
            in.set ("Band2Gain", -12.0f);
        }
        if (h.plays)
            in.play (100, 256, 7);

        in.processor.setStateInformation (state.getData(), (int) state.getSize());
        in.processor.prepareToPlay (48000.0, 256);
        outputs.push_back (in.play (20, 256, 1));
    }

    for (size_t k = 1; k < outputs.size(); ++k)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (outputs[0].getReadPointer (c), outputs[k].getReadPointer (c),
                                    sizeof (float) * (size_t) outputs[0].getNumSamples()), 0)
                << histories[k].what << " differs from " << histories[0].what << " on channel " << c;
}
