// Reads the samples of a plain 16- or 24-bit PCM WAV straight from the file.
// JUCE's reader converts through 32-bit integers one channel at a time, which
// took a sixth of a render's instructions; this gives the same floats (each
// sample as JUCE's 32-bit integer, times 2^-31) at a third of the cost.
// Anything else (RF64, float, 8 or 32 bits, more than one data chunk, a
// layout JUCE reads differently) is left to JUCE's reader.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

class PcmWavSource
{
public:
    // Null unless `file` is a RIFF WAV of 16- or 24-bit integer PCM whose
    // channels, width and length agree with what `jucesReader` found in it.
    static std::unique_ptr<PcmWavSource> open (const juce::File& file, const juce::AudioFormatReader& jucesReader);
    // The same for the bytes of a seekable stream.
    static std::unique_ptr<PcmWavSource> open (std::unique_ptr<juce::InputStream> stream,
                                               const juce::AudioFormatReader& jucesReader);

    // `count` frames from `position` into the destination's first channels;
    // false when the file ends before them (the rest is then silence).
    bool read (juce::AudioBuffer<float>& destination, int count, juce::int64 position);

private:
    PcmWavSource (std::unique_ptr<juce::InputStream> stream, juce::int64 dataStart, int channels, int bytesPerSample);

    std::unique_ptr<juce::InputStream> stream;
    const juce::int64 dataStart;
    const int channels, bytesPerSample;
    juce::int64 nextPosition = -1; // the frame the stream stands at
    std::vector<char> bytes;       // one read's frames, and room for a 4-byte load at the end
};
