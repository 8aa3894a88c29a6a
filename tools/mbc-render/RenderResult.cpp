// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderResult.h"

#include <cmath>

void SignalStats::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Four lanes of running figures: independent, so the loop runs at the
    // speed of its adds rather than their latency.
    constexpr int lanes = 4;
    float peaks[lanes] = {};
    double sums[lanes] = {};
    juce::int64 overs[lanes] = {};
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        int i = 0;
        for (; i + lanes <= numSamples; i += lanes)
            for (int k = 0; k < lanes; ++k)
            {
                const auto magnitude = std::abs (data[i + k]);
                peaks[k] = std::max (peaks[k], magnitude);
                sums[k] += (double) data[i + k] * data[i + k];
                overs[k] += magnitude > 1.0f ? 1 : 0;
            }
        for (int k = 0; i < numSamples; ++i, ++k)
        {
            const auto magnitude = std::abs (data[i]);
            peaks[k] = std::max (peaks[k], magnitude);
            sums[k] += (double) data[i] * data[i];
            overs[k] += magnitude > 1.0f ? 1 : 0;
        }
    }
    for (int k = 0; k < lanes; ++k)
    {
        peak = std::max (peak, peaks[k]);
        sumSquares += sums[k];
        beyondFullScale += overs[k];
    }
    count += (juce::int64) numSamples * buffer.getNumChannels();
}

double SignalStats::peakDb() const
{
    return peak > 0.0f ? 20.0 * std::log10 ((double) peak) : -INFINITY;
}

double SignalStats::rmsDb() const
{
    return count > 0 && sumSquares > 0.0 ? 10.0 * std::log10 (sumSquares / (double) count) : -INFINITY;
}

void ColumnRange::reset (int columns)
{
    low.assign ((size_t) columns, 0.0f);
    high.assign ((size_t) columns, 0.0f);
    filled.assign ((size_t) columns, false);
}

void ColumnRange::add (int column, float lowValue, float highValue)
{
    const auto c = (size_t) column;
    if (c >= filled.size())
        return;

    if (! filled[c])
    {
        low[c] = lowValue;
        high[c] = highValue;
        filled[c] = true;
        return;
    }
    low[c] = std::min (low[c], lowValue);
    high[c] = std::max (high[c], highValue);
}
