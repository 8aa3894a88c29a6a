// True peak (ITU-R BS.1770 annex 2): the largest magnitude of the signal
// oversampled 4 times (2 times from 96 kHz, not at all from 192 kHz), with the
// interpolation filter libebur128 uses (49-tap Hann-windowed sinc), so the
// figure is the library's; but as block FIRs in single precision that the
// compiler vectorises, instead of the library's tap-by-tap double loop, which
// cost several times the compression itself.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class TruePeak
{
public:
    TruePeak (int channels, double sampleRate);

    void add (const juce::AudioBuffer<float>& buffer, int start, int count);
    // Linear, the largest over channels; never below the sample peak.
    double peak() const;

private:
    int taps = 0; // per phase
    std::vector<std::vector<float>> phases; // coefficient k weighs the sample k frames back
    std::vector<std::vector<float>> history; // per channel: the last taps - 1 samples, then the block
    std::vector<float> peaks;
    std::vector<float> acc;
};
