// Writes a render's blocks to an audio file. JUCE's float-to-integer path
// allocates and clears a scratch buffer on every call; this one keeps its own
// and converts exactly as JUCE does, so the file's bytes are the same.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PcmWavSink.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// JUCE's float-to-integer conversion for its integer writers, to the same
// bits: `widest` takes four samples at a time where the processor has AVX2,
// `sse2` two.
enum class ConversionWidth { sse2, widest };
void toFullScaleInts (const float* source, int* dest, int n, ConversionWidth width = ConversionWidth::widest);

class BlockWriter
{
public:
    BlockWriter (juce::AudioFormatWriter& writer, int channels, int maxBlock);

    // The first `count` samples of each of the buffer's channels; false when the write fails.
    bool write (const juce::AudioBuffer<float>& block, int count);

    // From now on the integers go to `sink` (which packs them as JUCE's
    // writer would) instead of the writer.
    void sendTo (PcmWavSink* sink) { direct = sink; }

private:
    juce::AudioFormatWriter& writer;
    PcmWavSink* direct = nullptr;
    const int maxBlock;
    std::vector<int> scratch;
    std::vector<const int*> pointers; // one a channel, then null as JUCE's writers expect
};
