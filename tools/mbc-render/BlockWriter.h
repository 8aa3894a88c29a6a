// Writes a render's blocks to an audio file. JUCE's float-to-integer path
// allocates and clears a scratch buffer on every call; this one keeps its own
// and converts exactly as JUCE does, so the file's bytes are the same.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

class BlockWriter
{
public:
    BlockWriter (juce::AudioFormatWriter& writer, int channels, int maxBlock);

    // The first `count` samples of each of the buffer's channels; false when the write fails.
    bool write (const juce::AudioBuffer<float>& block, int count);

private:
    juce::AudioFormatWriter& writer;
    const int maxBlock;
    std::vector<int> scratch;
    std::vector<const int*> pointers; // one a channel, then null as JUCE's writers expect
};
