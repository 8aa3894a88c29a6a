// Writes the samples of a 16- or 24-bit WAV that JUCE's writer began, straight
// into its file. JUCE's writer packs its 32-bit integers into the file's width
// one channel at a time (a tenth of a render's instructions); this packs the
// same integers to the same bytes, and afterwards puts into JUCE's header the
// two sizes it would have written. JUCE pads that header to one size whatever
// the length, so only the sizes differ from the header it writes at the start.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

class PcmWavSink
{
public:
    // Null unless `writer` is JUCE's WAV writer of 16- or 24-bit integers that
    // has written only its header into `stream` (the file `file`), and
    // `frames` frames keep the file a plain RIFF (under 2 GB).
    static std::unique_ptr<PcmWavSink> take (juce::AudioFormatWriter& writer, juce::FileOutputStream& stream,
                                             const juce::File& file, juce::int64 frames);

    // `count` frames of each channel's integers (as JUCE's writers take them).
    bool write (const int* const* channels, int count);

    // Once JUCE's writer is gone (its header rewritten for no samples): the
    // pad byte after odd data and the RIFF and data sizes. False if they could
    // not be written.
    bool finish();

private:
    PcmWavSink (juce::FileOutputStream& stream, const juce::File& file, int channels, int bytesPerSample,
                juce::int64 headerBytes, juce::uint32 emptyRiffSize);

    juce::FileOutputStream& stream;
    const juce::File file;
    const int channels, bytesPerSample;
    const juce::int64 headerBytes;
    const juce::uint32 emptyRiffSize; // the RIFF size JUCE writes for no samples
    juce::int64 dataBytes = 0;
    std::vector<char> packed;
};
