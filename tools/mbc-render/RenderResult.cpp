// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderResult.h"

#include <cmath>

void SignalStats::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
        {
            peak = std::max (peak, std::abs (data[i]));
            sumSquares += (double) data[i] * data[i];
        }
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
