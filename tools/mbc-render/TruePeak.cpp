// SPDX-License-Identifier: GPL-3.0-or-later
#include "TruePeak.h"

#include <cmath>

namespace
{
// The largest magnitude of one phase of the oversampled signal over `count`
// samples: newest[i - k] is the sample k frames before sample i.
__attribute__ ((target_clones ("avx2", "default")))
float phasePeak (const float* coefficients, int taps, const float* newest, int count, float* acc)
{
    std::fill (acc, acc + count, 0.0f);
    for (int k = 0; k < taps; ++k)
    {
        const float ck = coefficients[k];
        if (ck == 0.0f)
            continue;
        const float* from = newest - k;
        for (int i = 0; i < count; ++i) // across samples: vectorised
            acc[i] += ck * from[i];
    }
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::max (peak, std::abs (acc[i]));
    return peak;
}
} // namespace

TruePeak::TruePeak (int channels, double sampleRate)
    : history ((size_t) std::max (0, channels)), peaks ((size_t) std::max (0, channels), 0.0f)
{
    const int factor = sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1;
    if (factor == 1)
        return; // the sample peak alone

    constexpr int length = 49;
    constexpr double almostZero = 0.000001;
    taps = (length + factor - 1) / factor;
    phases.assign ((size_t) factor, std::vector<float> ((size_t) taps, 0.0f));
    for (int j = 0; j < length; ++j)
    {
        const double m = (double) j - (double) (length - 1) / 2.0;
        double c = 1.0;
        if (std::abs (m) > almostZero)
            c = std::sin (m * juce::MathConstants<double>::pi / factor) / (m * juce::MathConstants<double>::pi / factor);
        c *= 0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * j / (length - 1)));
        if (std::abs (c) > almostZero)
            phases[(size_t) (j % factor)][(size_t) (j / factor)] = (float) c;
    }
    // The first phase is the signal itself (one tap of 1, the rest zero), a
    // few samples late: the sample peak covers it.
    phases.erase (phases.begin());
    for (auto& h : history)
        h.assign ((size_t) (taps - 1), 0.0f);
}

void TruePeak::add (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    for (size_t c = 0; c < peaks.size(); ++c)
    {
        const float* x = buffer.getReadPointer ((int) c, start);
        float peak = peaks[c];
        for (int i = 0; i < count; ++i)
            peak = std::max (peak, std::abs (x[i]));

        if (taps > 0)
        {
            auto& h = history[c];
            const size_t keep = (size_t) (taps - 1);
            h.resize (keep + (size_t) count);
            std::copy (x, x + count, h.begin() + (std::ptrdiff_t) keep);
            const float* newest = h.data() + keep; // newest[i - k] is the sample k frames before i
            acc.resize ((size_t) count);
            for (const auto& coefficients : phases)
                peak = std::max (peak, phasePeak (coefficients.data(), taps, newest, count, acc.data()));
            std::copy (h.end() - (std::ptrdiff_t) keep, h.end(), h.begin());
            h.resize (keep);
        }
        peaks[c] = peak;
    }
}

double TruePeak::peak() const
{
    float largest = 0.0f;
    for (auto p : peaks)
        largest = std::max (largest, p);
    return (double) largest;
}
