// libFuzzer target: an audio file's bytes, opened the way mbc-render opens its
// inputs (JUCE's basic formats: WAV, AIFF, FLAC, Ogg Vorbis), checked as it
// checks them, and read in blocks, up to a bounded number of samples,
// wherever the header says the audio is. Nothing may crash or read outside the data, every sample read
// must be finite for an integer format, and mbc-render's own WAV reader, where it takes the file, must
// read what JUCE's reads.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/mbc-render/ChunkScreen.h"
#include "tools/mbc-render/PcmWavSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::AudioFormatManager formats;
    static const bool registered = (formats.registerBasicFormats(), true);
    juce::ignoreUnused (registered);

    auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
    if (ChunkScreen::problemIn (*stream).isNotEmpty())
        return 0;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return 0;

    // What mbc-render refuses right after opening goes no further.
    const int channels = (int) reader->numChannels;
    const auto bits = reader->bitsPerSample;
    if (channels < 1 || channels > 2 || ! (reader->sampleRate >= 1000.0 && reader->sampleRate <= 768000.0)
        || reader->lengthInSamples < 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return 0;

    // mbc-render's own reader of plain PCM WAVs, where it takes the file,
    // must give JUCE's floats bit for bit.
    auto direct = PcmWavSource::open (std::make_unique<juce::MemoryInputStream> (data, size, false), *reader);

    constexpr int block = 1024, maxSamples = 1 << 15;
    juce::AudioBuffer<float> buffer (channels, block), directBuffer (channels, block);
    const auto total = juce::jlimit<juce::int64> (0, maxSamples, reader->lengthInSamples);
    for (juce::int64 at = 0; at < total; at += block)
    {
        const int n = (int) juce::jmin<juce::int64> (block, total - at);
        buffer.clear();
        reader->read (&buffer, 0, n, at, true, true);
        if (! reader->usesFloatingPointData)
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                    {
                        std::fprintf (stderr, "audio file fuzz: an integer format read a sample that is not finite\n");
                        std::abort();
                    }
        if (direct != nullptr)
        {
            directBuffer.clear();
            direct->read (directBuffer, n, at);
            for (int c = 0; c < channels; ++c)
                if (std::memcmp (buffer.getReadPointer (c), directBuffer.getReadPointer (c), sizeof (float) * (size_t) n) != 0)
                {
                    std::fprintf (stderr, "audio file fuzz: mbc-render's WAV reader and JUCE's read different samples\n");
                    std::abort();
                }
        }
    }
    return 0;
}
