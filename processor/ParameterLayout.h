// The 36 host parameters: their IDs (declared here once), names, ranges and
// defaults, in host order. The sidechain switch came last, after the first 35.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ParamID
{
inline constexpr int maxBands = 4;
inline constexpr int numCrossovers = 3;
inline constexpr int perBand = 7;

// Per band, in group order: Threshold, Ratio, Gain, Attack, Release, Solo, Bypass.
inline constexpr const char* band[maxBands][perBand] = {
    { "Band1Threshold", "Band1Ratio", "Band1Gain", "Band1Attack", "Band1Release", "Band1Solo", "Band1Bypass" },
    { "Band2Threshold", "Band2Ratio", "Band2Gain", "Band2Attack", "Band2Release", "Band2Solo", "Band2Bypass" },
    { "Band3Threshold", "Band3Ratio", "Band3Gain", "Band3Attack", "Band3Release", "Band3Solo", "Band3Bypass" },
    { "Band4Threshold", "Band4Ratio", "Band4Gain", "Band4Attack", "Band4Release", "Band4Solo", "Band4Bypass" },
};
enum BandField { threshold, ratio, gain, attack, release, solo, bypass };

inline constexpr const char* inputGain = "InputGain";
inline constexpr const char* outputGain = "OutputGain";
inline constexpr const char* numBands = "NumBands";
inline constexpr const char* wetMix = "WetMix";
inline constexpr const char* crossover[numCrossovers] = { "Crossover1", "Crossover2", "Crossover3" };
// On: each band's detector hears that band of the key input instead of the audio.
inline constexpr const char* useSidechain = "UseSidechain";
} // namespace ParamID

// Four groups "Band1".."Band4" of seven, the seven globals, then the sidechain switch.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
