// mbc-render's own true peak against libebur128's, which it replaces for
// speed: the same figure for signals with and without peaks between samples,
// at the rates that oversample 4, 2 and 1 times, fed in blocks of odd sizes.
#include <gtest/gtest.h>

#include "TruePeak.h"

#include <ebur128.h>

#include <cmath>
#include <functional>

namespace
{
    // The reference figure comes from libebur128 in true-peak mode. It takes interleaved frames,
    // so frame i of channel c goes to i * channels + c, and all frames go in one call. The result
    // is the largest per-channel true peak, as a linear value.
    double libraryTruePeak (const juce::AudioBuffer<float>& signal, double rate)
    {
        const int channels = signal.getNumChannels(), frames = signal.getNumSamples();
        auto* state = ebur128_init ((unsigned) channels, (unsigned long) rate, EBUR128_MODE_TRUE_PEAK);
        std::vector<float> interleaved ((size_t) (channels * frames));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                interleaved[(size_t) (i * channels + c)] = signal.getSample (c, i);
        ebur128_add_frames_float (state, interleaved.data(), (size_t) frames);
        double peak = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            double value = 0.0;
            ebur128_true_peak (state, (unsigned) c, &value);
            peak = std::max (peak, value);
        }
        ebur128_destroy (&state);
        return peak;
    }

    // Feeds the meter in pieces of block frames. The last piece is shorter when block does not
    // divide the length, so the meter must carry its state across calls and across an uneven end.
    double ourTruePeak (const juce::AudioBuffer<float>& signal, double rate, int block)
    {
        TruePeak meter (signal.getNumChannels(), rate);
        for (int start = 0; start < signal.getNumSamples(); start += block)
            meter.add (signal, start, std::min (block, signal.getNumSamples() - start));
        return meter.peak();
    }

    juce::AudioBuffer<float> make (int channels, int frames, const std::function<float (int, int)>& sample)
    {
        juce::AudioBuffer<float> b (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                b.setSample (c, i, sample (c, i));
        return b;
    }
}

TEST (TruePeak, MatchesLibebur128)
{
    const double pi = juce::MathConstants<double>::pi;
    juce::Random random (7);
    struct Signal
    {
        const char* name;
        std::function<float (int, int, double)> sample; // channel, frame, rate
    };
    // The first signal puts every sample 45 degrees off a crest, so its peaks fall between
    // samples. The 997 Hz sine differs per channel, so the maximum over channels matters. The
    // clicks jump from 0.8 to -0.8 in one sample.
    const Signal signals[] {
        { "quarter-rate sine between samples", [&] (int, int i, double) { return (float) (0.5 * std::sin (pi / 2.0 * i + pi / 4.0)); } },
        { "997 Hz sine, right louder", [&] (int c, int i, double rate) { return (float) ((c == 1 ? 0.9 : 0.3) * std::sin (2.0 * pi * 997.0 * i / rate)); } },
        { "noise", [&] (int, int, double) { return random.nextFloat() - 0.5f; } },
        { "clicks", [&] (int, int i, double) { return i % 1000 == 0 ? 0.8f : i % 1000 == 1 ? -0.8f : 0.0f; } },
    };
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto& s : signals)
        {
            SCOPED_TRACE (juce::String (s.name) + " at " + juce::String (rate));
            // The noise lambda draws from random on each call, so the noise differs from rate to
            // rate, but both meters read the same buffer.
            const auto signal = make (2, 20000, [&] (int c, int i) { return s.sample (c, i, rate); });
            const double expected = libraryTruePeak (signal, rate);
            // The comparison is in dB to within 0.0001 dB, a linear ratio of about 1.0000115. Only
            // 20000 divides the length, so the other block sizes end on a short piece.
            for (int block : { 20000, 512, 333, 7 })
                EXPECT_NEAR (20.0 * std::log10 (ourTruePeak (signal, rate, block)), 20.0 * std::log10 (expected), 0.0001) << "block " << block;
        }
}

// Independent of the library: a quarter-rate sine sampled 45 degrees off its
// crests shows samples at 0.707 of its amplitude, the true peak near 1.
TEST (TruePeak, FindsThePeakBetweenSamples)
{
    // With amplitude 0.5, samples reach only 0.5 × sin 45° ≈ 0.3536, while the waveform between
    // them reaches 0.5.
    const auto signal = make (1, 48000, [] (int, int i) { return (float) (0.5 * std::sin (juce::MathConstants<double>::pi / 2.0 * i + juce::MathConstants<double>::pi / 4.0)); });
    EXPECT_NEAR (signal.getMagnitude (0, 48000), 0.3536, 0.001);
    // Dividing by 0.5 expresses the measured peak in dB against the true amplitude, and it must
    // land within 0.2 dB of 0.
    EXPECT_NEAR (20.0 * std::log10 (ourTruePeak (signal, 48000.0, 512) / 0.5), 0.0, 0.2);
}
