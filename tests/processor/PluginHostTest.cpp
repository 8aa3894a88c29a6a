// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting, as
// a host would: parameters and names, compression of a steady tone, a
// parameter set through the host, and a state round trip.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Format
{
    const char* name;
    std::function<juce::AudioPluginFormat*()> make;
    juce::String identifier; // bundle path (VST3) or URI (LV2)
    juce::String searchPath; // folder to scan first (LV2)
};

std::vector<Format> formats()
{
    return {
        { "VST3", [] { return new juce::VST3PluginFormat(); }, MBC_VST3_BUNDLE, {} },
        { "LV2", [] { return new juce::LV2PluginFormat(); }, MBC_LV2_URI, juce::File (MBC_LV2_BUNDLE).getParentDirectory().getFullPathName() },
    };
}

struct PluginHostTest : ::testing::TestWithParam<int>
{
    juce::ScopedJuceInitialiser_GUI init;
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    void SetUp() override
    {
        const auto f = formats()[(size_t) GetParam()];
        format.reset (f.make());
        if (f.searchPath.isNotEmpty())
            format->searchPathsForPlugins (juce::FileSearchPath (f.searchPath), false, false);
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, f.identifier);
        ASSERT_EQ (types.size(), 1) << f.identifier;
        EXPECT_EQ (types[0]->name, "Halvorine MBC");
        juce::String error;
        plugin = format->createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
    }

    juce::AudioProcessorParameter* param (const juce::String& name)
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    // One block of silence: an LV2 plug-in takes in host changes during run().
    void runOneBlock()
    {
        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (block, midi);
    }
};

juce::StringArray expectedNames()
{
    juce::StringArray names;
    for (int b = 1; b <= 4; ++b)
        for (auto field : { "Threshold", "Ratio", "Gain", "Attack", "Release", "Solo", "Bypass" })
            names.add ("Band " + juce::String (b) + " " + field);
    names.addArray ({ "Input Gain", "Output Gain", "# of Bands", "Effect Amount", "Crossover 1", "Crossover 2", "Crossover 3" });
    return names;
}
} // namespace

TEST_P (PluginHostTest, ExposesThirtyFiveNamedParameters)
{
    juce::StringArray names;
    for (auto* p : plugin->getParameters())
        if (p->getName (100) != "Bypass") // a VST3 host adds its own bypass
            names.add (p->getName (100));
    // VST3 keeps the plug-in's order and texts; JUCE's LV2 host lists patch
    // parameters in the order lilv returns them and formats numbers itself.
    const bool isVst3 = GetParam() == 0;
    auto expected = expectedNames();
    if (! isVst3)
    {
        names.sort (false);
        expected.sort (false);
    }
    EXPECT_EQ (names.joinIntoString ("|"), expected.joinIntoString ("|"));
    const auto threshold = param ("Band 1 Threshold")->getCurrentValueAsText();
    EXPECT_FLOAT_EQ (threshold.getFloatValue(), -24.0f);
    EXPECT_TRUE (! isVst3 || threshold == "-24.00") << threshold;
    EXPECT_EQ (param ("# of Bands")->getCurrentValueAsText().getIntValue(), 4);
}

TEST_P (PluginHostTest, SteadyToneAboveThresholdDropsByTheStaticGain)
{
    // One band, threshold -30 dB, ratio 4, 1 ms attack: a -6 dB tone comes out
    // (-6 + 30) * (1 - 1/4) = 18 dB lower.
    // Hosted parameters are not ranged: set them by normalised value.
    param ("# of Bands")->setValueNotifyingHost (0.0f);               // 1 band
    param ("Band 1 Threshold")->setValueNotifyingHost (70.0f / 124.0f); // -30 dB in [-100, 24]
    param ("Band 1 Ratio")->setValueNotifyingHost (3.0f / 19.0f);       // 4 in [1, 20]
    param ("Band 1 Attack")->setValueNotifyingHost (0.0f);              // 1 ms

    plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const float amplitude = 0.5f;
    double phase = 0.0;
    float outPeak = 0.0f;
    for (int k = 0; k < 200; ++k) // about two seconds
    {
        for (int i = 0; i < 512; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, amplitude * (float) std::sin (phase));
        plugin->processBlock (block, midi);
        if (k >= 190)
            outPeak = std::max (outPeak, block.getMagnitude (0, 512));
    }
    const float inDb = 20.0f * std::log10 (amplitude);
    const float expectedDb = inDb - (inDb + 30.0f) * 0.75f;
    EXPECT_NEAR (20.0f * std::log10 (outPeak), expectedDb, 0.3f);
}

TEST_P (PluginHostTest, ParameterSetThroughTheHostIsSeenAndStateRoundTrips)
{
    plugin->setPlayConfigDetails (2, 2, 48000.0, 64);
    plugin->prepareToPlay (48000.0, 64);
    auto* gain = param ("Band 3 Gain");
    auto* solo = param ("Band 2 Solo");
    gain->setValueNotifyingHost (0.75f); // 12 dB in [-24, 24]
    solo->setValueNotifyingHost (1.0f);
    runOneBlock();
    EXPECT_NEAR (gain->getValue(), 0.75f, 1e-4f);
    EXPECT_FLOAT_EQ (gain->getText (gain->getValue(), 100).getFloatValue(), 12.0f);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 10u);

    gain->setValueNotifyingHost (0.5f);
    solo->setValueNotifyingHost (0.0f);
    runOneBlock();
    ASSERT_NEAR (gain->getValue(), 0.5f, 1e-4f);

    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    runOneBlock();
    EXPECT_NEAR (gain->getValue(), 0.75f, 1e-4f);
    EXPECT_NEAR (solo->getValue(), 1.0f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHostTest, ::testing::Values (0, 1),
                          [] (const auto& info) { return std::string (formats()[(size_t) info.param].name); });
