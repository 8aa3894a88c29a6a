// mbc-render's block writer against JUCE's own float path: the same bytes in
// every format and width it writes, for samples beyond full scale, exactly at
// it, halfway between integer steps and not finite, written in blocks of odd
// sizes.
#include <gtest/gtest.h>

#include "BlockWriter.h"

#include <cmath>
#include <limits>

namespace
{
juce::AudioBuffer<float> awkwardSignal (int channels, int frames)
{
    juce::AudioBuffer<float> signal (channels, frames);
    juce::Random rng (11);
    const float special[] = { 1.0f, -1.0f, 1.5f, -3.0f, 0.0f, -0.0f, std::nextafter (1.0f, 0.0f), std::nextafter (-1.0f, 0.0f),
                              0.5f / 32768.0f, 1.5f / 32768.0f, -0.5f / 8388608.0f, 2.5f / 8388608.0f, 1e-30f,
                              std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            signal.setSample (c, i, i % 5 == 0 ? special[(size_t) (i / 5 + c) % std::size (special)]
                                               : (rng.nextFloat() * 2.4f - 1.2f));
    return signal;
}

juce::MemoryBlock written (juce::AudioFormat& format, int bits, const juce::AudioBuffer<float>& signal, bool ours)
{
    juce::MemoryBlock bytes;
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 48000.0, (unsigned) signal.getNumChannels(),
                                                                                  bits, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            ADD_FAILURE() << format.getFormatName() << " " << bits << " bits: no writer";
            return {};
        }
        if (ours)
        {
            BlockWriter blocks (*writer, signal.getNumChannels(), 100);
            for (int start = 0, k = 0; start < signal.getNumSamples(); ++k)
            {
                const auto count = juce::jmin (k % 2 == 0 ? 37 : 100, signal.getNumSamples() - start);
                juce::AudioBuffer<float> block (const_cast<float* const*> (signal.getArrayOfReadPointers()),
                                                signal.getNumChannels(), start, count);
                EXPECT_TRUE (blocks.write (block, count));
                start += count;
            }
        }
        else
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()));
    }
    return bytes;
}
} // namespace

TEST (BlockWriter, WritesTheSameBytesAsJucesFloatPath)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    struct Case { juce::AudioFormat& format; int bits; int channels; };
    const Case cases[] = { { wav, 16, 2 }, { wav, 24, 2 }, { wav, 32, 1 } /* float */, { wav, 8, 2 }, { aiff, 24, 2 },
                           { aiff, 16, 1 }, { flac, 16, 2 }, { flac, 24, 1 } };
    for (const auto& c : cases)
    {
        const auto signal = awkwardSignal (c.channels, 4001);
        const auto jucesBytes = written (c.format, c.bits, signal, false);
        const auto ourBytes = written (c.format, c.bits, signal, true);
        EXPECT_GT (jucesBytes.getSize(), 1000u) << c.format.getFormatName() << " " << c.bits;
        EXPECT_TRUE (jucesBytes == ourBytes) << c.format.getFormatName() << " " << c.bits << " bits, " << c.channels << " channels";
    }
}
