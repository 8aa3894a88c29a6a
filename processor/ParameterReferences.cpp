// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/ParameterReferences.h"

#include <cmath>

namespace
{
template <typename Param>
Param* resolve (juce::AudioProcessorValueTreeState& state, const char* id)
{
    // Resolves a parameter by its string ID only here: an unknown ID, or a parameter of another
    // type, yields nullptr, which jassert stops in debug builds.
    auto* p = dynamic_cast<Param*> (state.getParameter (id));
    jassert (p != nullptr);
    return p;
}
} // namespace

ParameterReferences::ParameterReferences (juce::AudioProcessorValueTreeState& state)
{
    using F = juce::AudioParameterFloat;
    using B = juce::AudioParameterBool;
    for (int b = 0; b < ParamID::maxBands; ++b)
    {
        const auto* ids = ParamID::band[b];
        // The braces fill Band in member order, so this list must follow threshold, ratio, gain,
        // attack, release, solo, bypass.
        bands[(size_t) b] = { resolve<F> (state, ids[ParamID::threshold]), resolve<F> (state, ids[ParamID::ratio]),
                              resolve<F> (state, ids[ParamID::gain]),      resolve<F> (state, ids[ParamID::attack]),
                              resolve<F> (state, ids[ParamID::release]),   resolve<B> (state, ids[ParamID::solo]),
                              resolve<B> (state, ids[ParamID::bypass]) };
    }
    inputGain = resolve<F> (state, ParamID::inputGain);
    outputGain = resolve<F> (state, ParamID::outputGain);
    // The band count is an AudioParameterInt, which BandCountParameter derives from, so the cast
    // succeeds.
    numBands = resolve<juce::AudioParameterInt> (state, ParamID::numBands);
    wetMix = resolve<F> (state, ParamID::wetMix);
    for (int k = 0; k < ParamID::numCrossovers; ++k)
        crossovers[(size_t) k] = resolve<F> (state, ParamID::crossover[k]);
    useSidechain = resolve<B> (state, ParamID::useSidechain);
}

float ParameterReferences::read (const juce::AudioParameterFloat& p)
{
    // A host may store a NaN through the normalised interface; never pass it on.
    const float v = p.get();
    if (! std::isfinite (v))
        return p.convertFrom0to1 (static_cast<const juce::AudioProcessorParameter&> (p).getDefaultValue());
    // A finite value outside the range is clamped: 150 on Effect Amount (0..100) reads as 100.
    return juce::jlimit (p.range.start, p.range.end, v);
}

// Works from the normalised value: a NaN there reads as the default (4 for the band count), other
// values are clamped to 0..1, converted, rounded and clamped to the integer range.
int ParameterReferences::read (const juce::AudioParameterInt& p)
{
    const auto& base = static_cast<const juce::AudioProcessorParameter&> (p);
    const float normalised = base.getValue();
    const float v = p.convertFrom0to1 (std::isfinite (normalised) ? juce::jlimit (0.0f, 1.0f, normalised)
                                                                  : base.getDefaultValue());
    return juce::jlimit (p.getRange().getStart(), p.getRange().getEnd(), (int) std::lround (v));
}

bool ParameterReferences::read (const juce::AudioParameterBool& p)
{
    return p.get();
}

bool ParameterReferences::write (juce::RangedAudioParameter& p, float plainValue)
{
    if (std::isnan (plainValue))
        return false;
    // The plain value is converted to the 0..1 form the host sees: 30 written to a -24..24 gain
    // lands at the top of its range.
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    return true;
}

void ParameterReferences::write (juce::AudioParameterBool& p, bool on)
{
    // Sets the normalised extremes directly, with no range conversion.
    p.setValueNotifyingHost (on ? 1.0f : 0.0f);
}
