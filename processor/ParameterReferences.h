// Typed references to the 36 parameters, resolved once from the value-tree
// state so that no thread (the audio thread least of all) searches the
// parameter table by string. Readers return finite, in-range plain values
// whatever a host has written.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/ParameterLayout.h"

#include <array>

struct ParameterReferences
{
    struct Band
    {
        juce::AudioParameterFloat* threshold;
        juce::AudioParameterFloat* ratio;
        juce::AudioParameterFloat* gain;
        juce::AudioParameterFloat* attack;
        juce::AudioParameterFloat* release;
        juce::AudioParameterBool* solo;
        juce::AudioParameterBool* bypass;
    };

    explicit ParameterReferences (juce::AudioProcessorValueTreeState& state);

    std::array<Band, ParamID::maxBands> bands;
    juce::AudioParameterFloat* inputGain;
    juce::AudioParameterFloat* outputGain;
    juce::AudioParameterInt* numBands;
    juce::AudioParameterFloat* wetMix;
    std::array<juce::AudioParameterFloat*, ParamID::numCrossovers> crossovers;
    juce::AudioParameterBool* useSidechain;

    // Lock- and allocation-free: safe on the audio thread.
    static float read (const juce::AudioParameterFloat& p);
    static int read (const juce::AudioParameterInt& p);
    static bool read (const juce::AudioParameterBool& p);

    // Notifying set of a plain value, clamped and snapped by the parameter
    // (infinities clamp); NaN is ignored and returns false.
    static bool write (juce::RangedAudioParameter& p, float plainValue);
    static void write (juce::AudioParameterBool& p, bool on);
};
