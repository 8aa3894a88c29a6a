// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoudnessMeter.h"

#include <ebur128.h>

namespace
{
double toDb (double linear) { return linear > 0.0 ? 20.0 * std::log10 (linear) : -INFINITY; }
double finiteOrMinusInf (double lufs) { return std::isfinite (lufs) ? lufs : -INFINITY; }
} // namespace

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate, Detail d)
    : channels (numChannels),
      detail (d),
      hop (std::max<juce::int64> (1, juce::roundToInt (sampleRate * traceSeconds))),
      untilPoll (hop),
      // The library's 100 ms window is rate / 10 samples, rounded down.
      exactHop (juce::roundToInt (sampleRate) % 10 == 0)
{
    // The true peak is measured here (TruePeak): the library's own costs
    // several times the compression.
    state = ebur128_init ((unsigned int) channels, (unsigned long) juce::roundToInt (sampleRate),
                          detail == Detail::full ? EBUR128_MODE_I | EBUR128_MODE_LRA : EBUR128_MODE_I);
    if (detail == Detail::full)
        truePeak.emplace (channels, sampleRate);
}

LoudnessMeter::~LoudnessMeter()
{
    if (state != nullptr)
        ebur128_destroy (&state);
}

void LoudnessMeter::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Fed in pieces that end on each 100 ms mark, where the meters are read.
    for (int start = 0; start < numSamples;)
    {
        const auto count = (int) std::min<juce::int64> (untilPoll, numSamples - start);
        addFrames (buffer, start, count);
        start += count;
        untilPoll -= count;
        if (untilPoll == 0)
        {
            if (detail == Detail::full)
                poll (false);
            untilPoll = hop;
        }
    }
}

void LoudnessMeter::addFrames (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    interleaved.resize ((size_t) count * (size_t) channels);
    for (int c = 0; c < channels; ++c)
    {
        const auto* source = buffer.getReadPointer (c, start);
        for (int i = 0; i < count; ++i)
            interleaved[(size_t) (i * channels + c)] = source[i];
    }
    ebur128_add_frames_float (state, interleaved.data(), (size_t) count);
    if (truePeak.has_value())
        truePeak->add (buffer, start, count);
}

// Short-term and momentary loudness at this moment; the windows count the time
// before the file as silence, as a meter started with the file does.
void LoudnessMeter::poll (bool partial)
{
    double momentary = -INFINITY, shortTerm = -INFINITY;
    if (partial || ! exactHop)
    {
        ebur128_loudness_momentary (state, &momentary);
        ebur128_loudness_shortterm (state, &shortTerm);
        record (momentary, shortTerm);
        return;
    }

    // Loudness and mean-square energy are related by L = -0.691 + 10 log10 (E).
    double last = -INFINITY;
    ebur128_loudness_window (state, (unsigned long) (traceSeconds * 1000.0), &last);
    hopEnergy[nextHop] = std::isfinite (last) ? std::pow (10.0, (last + 0.691) / 10.0) : 0.0;
    nextHop = (nextHop + 1) % hopEnergy.size();

    double sum = 0.0, lastFour = 0.0;
    for (size_t i = 0; i < hopEnergy.size(); ++i)
    {
        const auto e = hopEnergy[(nextHop + i) % hopEnergy.size()]; // oldest first
        sum += e;
        lastFour += i + 4 >= hopEnergy.size() ? e : 0.0;
    }
    auto loudness = [] (double meanEnergy) { return meanEnergy > 0.0 ? -0.691 + 10.0 * std::log10 (meanEnergy) : -INFINITY; };
    record (loudness (lastFour / 4.0), loudness (sum / (double) hopEnergy.size()));
}

void LoudnessMeter::record (double momentary, double shortTerm)
{
    stats.maxMomentaryLufs = std::max (stats.maxMomentaryLufs, finiteOrMinusInf (momentary));
    stats.maxShortTermLufs = std::max (stats.maxShortTermLufs, finiteOrMinusInf (shortTerm));
    stats.shortTermLufs.push_back ((float) finiteOrMinusInf (shortTerm));
}

LoudnessStats LoudnessMeter::finish()
{
    double value = 0.0;
    if (ebur128_loudness_global (state, &value) == EBUR128_SUCCESS)
        stats.integratedLufs = finiteOrMinusInf (value);
    if (detail == Detail::integratedOnly)
        return std::move (stats);

    if (untilPoll < hop)
        poll (true); // the last part of 100 ms
    if (ebur128_loudness_range (state, &value) == EBUR128_SUCCESS && std::isfinite (value))
        stats.rangeLu = value;

    stats.truePeakDbtp = toDb (truePeak->peak());
    return std::move (stats);
}
