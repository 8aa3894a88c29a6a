// Loudness as broadcasters measure it (ITU-R BS.1770, EBU R128), by libebur128.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include "TruePeak.h"

#include <array>
#include <cmath>
#include <optional>
#include <vector>

struct LoudnessStats
{
    double integratedLufs = -INFINITY;  // -inf: undefined (silent, or no 400 ms block above the gates)
    double rangeLu = 0.0;
    double maxShortTermLufs = -INFINITY;
    double maxMomentaryLufs = -INFINITY;
    double truePeakDbtp = -INFINITY;
    std::vector<float> shortTermLufs;   // one value per LoudnessMeter::traceSeconds, -inf for silence

    bool hasIntegrated() const { return std::isfinite (integratedLufs); }
};

class LoudnessMeter
{
public:
    static constexpr double traceSeconds = 0.1; // the 10 Hz update of a loudness meter

    enum class Detail
    {
        full,          // every figure
        integratedOnly // integrated loudness alone, for a measuring pass
    };

    LoudnessMeter (int channels, double sampleRate, Detail = Detail::full);
    ~LoudnessMeter();
    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    bool isValid() const { return state != nullptr; }
    void add (const juce::AudioBuffer<float>&, int numSamples);
    LoudnessStats finish();

private:
    void addFrames (const juce::AudioBuffer<float>&, int start, int count);
    void poll (bool partial);
    void record (double momentary, double shortTerm);

    ebur128_state* state = nullptr;
    std::optional<TruePeak> truePeak; // full detail only
    int channels;
    Detail detail;
    juce::int64 hop, untilPoll;
    bool exactHop;
    std::vector<float> interleaved;
    // Mean-square energies of the last 30 hops of 100 ms: the short-term window
    // (3 s) and, its last 4, the momentary one (400 ms), without summing 3 s of
    // samples again at every step.
    std::array<double, 30> hopEnergy {};
    size_t nextHop = 0;
    LoudnessStats stats;
};
