// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/ParameterLayout.h"

namespace
{
// Every parameter ID carries version hint 0, so all 36 parameters share one version.
juce::ParameterID pid (const char* id) { return { id, 0 }; }

std::unique_ptr<juce::AudioParameterFloat> floatParam (const char* id, const juce::String& name,
                                                       float min, float max, float def)
{
    // (id, name, min, max, default): linear, step 0.01, two-decimal text.
    return std::make_unique<juce::AudioParameterFloat> (pid (id), name, min, max, def);
}

// A count, not a continuum: hosts show and automate it in whole steps.
struct BandCountParameter : juce::AudioParameterInt
{
    using juce::AudioParameterInt::AudioParameterInt;
    bool isDiscrete() const override { return true; }
};
} // namespace

// Host order is the order of the add calls below, so inserting or moving one shifts the index of
// every later parameter for hosts that address them by index.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int b = 0; b < ParamID::maxBands; ++b)
    {
        const auto* ids = ParamID::band[b];
        // For b = 1 the names read "Band 2 Threshold" and so on, in group ID "Band2" named "Band
        // 2".
        const auto prefix = "Band " + juce::String (b + 1) + " ";
        auto group = std::make_unique<juce::AudioProcessorParameterGroup> (
            "Band" + juce::String (b + 1), "Band " + juce::String (b + 1), "");
        // These defaults, not the engine's starting values, are what the engine runs with once
        // prepareToPlay or processBlock refreshes its parameters.
        group->addChild (floatParam (ids[ParamID::threshold], prefix + "Threshold", -100.0f, 24.0f, -24.0f));
        group->addChild (floatParam (ids[ParamID::ratio], prefix + "Ratio", 1.0f, 20.0f, 2.0f));
        group->addChild (floatParam (ids[ParamID::gain], prefix + "Gain", -24.0f, 24.0f, 0.0f));
        // Attack and release are in milliseconds, from 1 to 999.9.
        group->addChild (floatParam (ids[ParamID::attack], prefix + "Attack", 1.0f, 999.9f, 30.0f));
        group->addChild (floatParam (ids[ParamID::release], prefix + "Release", 1.0f, 999.9f, 80.0f));
        group->addChild (std::make_unique<juce::AudioParameterBool> (pid (ids[ParamID::solo]), prefix + "Solo", false));
        group->addChild (std::make_unique<juce::AudioParameterBool> (pid (ids[ParamID::bypass]), prefix + "Bypass", false));
        layout.add (std::move (group));
    }

    // Each crossover may take any value in 10..18000 Hz regardless of the others; only the
    // defaults 200, 2000 and 10000 are ascending, and the processor orders them through
    // orderedCrossovers before they reach the engine.
    layout.add (floatParam (ParamID::inputGain, "Input Gain", -100.0f, 24.0f, 0.0f),
                floatParam (ParamID::outputGain, "Output Gain", -100.0f, 24.0f, 0.0f),
                std::make_unique<BandCountParameter> (pid (ParamID::numBands), "# of Bands", 1, 4, 4),
                floatParam (ParamID::wetMix, "Effect Amount", 0.0f, 100.0f, 100.0f),
                floatParam (ParamID::crossover[0], "Crossover 1", 10.0f, 18000.0f, 200.0f),
                floatParam (ParamID::crossover[1], "Crossover 2", 10.0f, 18000.0f, 2000.0f),
                floatParam (ParamID::crossover[2], "Crossover 3", 10.0f, 18000.0f, 10000.0f));
    // Appended: hosts that address parameters by index keep the first 35 where they were.
    layout.add (std::make_unique<juce::AudioParameterBool> (pid (ParamID::useSidechain), "Sidechain", false));
    return layout;
}
