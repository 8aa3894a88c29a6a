// What rendering one file produced: levels, per-band gain, timing, and the
// reduced signal shapes the plot draws.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

inline constexpr int maxBands = 4;

struct SignalStats
{
    float peak = 0.0f;
    double sumSquares = 0.0;
    juce::int64 count = 0;
    juce::int64 beyondFullScale = 0; // samples above 1 in magnitude

    void add (const juce::AudioBuffer<float>& buffer, int numSamples);
    double peakDb() const;
    double rmsDb() const;
};

// Minimum and maximum of a signal (all channels) per picture column.
struct ColumnRange
{
    std::vector<float> low, high;
    std::vector<bool> filled;

    void reset (int columns);
    void add (int column, float lowValue, float highValue);
};

enum class BandState { active, bypassed, mutedBySolo, unused };

struct RenderResult
{
    juce::File input, output;
    bool succeeded = false;
    bool skipped = false;      // --skip-existing found the output complete
    bool truePeakOver = false; // written at the loudness target, but above --true-peak-max
    juce::String error;

    juce::String formatName;
    double sampleRate = 0.0;
    int channels = 0;
    int bitsIn = 0, bitsOut = 0;
    bool floatIn = false, floatOut = false;
    juce::int64 samples = 0;
    double wallSeconds = 0.0;

    SignalStats in, out;
    LoudnessStats loudnessIn, loudnessOut;
    bool loudnessMeasured = false; // not with --no-loudness
    float outputGainDb = 0.0f; // the Output Gain parameter the output was rendered with
    float wetMix = 1.0f;       // 0..1: how much of a change of Output Gain reaches the output
    int passes = 0;            // renders of the file: 1, or more to reach a loudness target
    juce::int64 clippedSamples = 0; // output samples beyond full scale in an integer format

    // Per-band gain change read from the processor's meters once per block.
    bool hasMeters = false;
    int numBands = 0;
    std::array<BandState, maxBands> bandStates {};
    std::array<float, maxBands> largestReductionDb {}; // <= 0, effect amount applied
    std::array<float, maxBands - 1> crossoverHz {};

    static constexpr int plotColumns = 1400;
    ColumnRange inputShape, outputShape;
    std::array<ColumnRange, maxBands> gainShape; // dB, make-up included

    double durationSeconds() const { return sampleRate > 0 ? (double) samples / sampleRate : 0.0; }
};
