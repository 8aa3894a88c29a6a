// The last moments of one instance's audio, kept so that the first fault can
// be looked at afterwards: input and output samples, and each block's length
// and parameter values. Filled on the audio thread without allocating.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

class FaultRecorder
{
public:
    static constexpr int samplesKept = 1 << 15; // per channel, a power of two
    static constexpr int blocksKept = 2048; // the whole recording at blocks of 16
    static constexpr int channels = 2;

    // Message thread, before the audio threads start: room for `numParameters`.
    void reserve (int numParameters);

    // Audio thread: `input` before processing, then the same block processed.
    void keepInput (const juce::AudioBuffer<float>& block);
    void keepBlock (const juce::AudioBuffer<float>& block, const juce::Array<juce::AudioProcessorParameter*>& parameters, double sampleRate);

    // Audio thread: stops recording, so what led to the fault stays.
    void freeze() { frozen.store (true, std::memory_order_release); }
    bool isFrozen() const { return frozen.load (std::memory_order_acquire); }

    // Message thread, once frozen: a 4-channel float WAV (input L and R,
    // output L and R) and a text listing each block with the parameters that
    // changed from the block before.
    void write (const juce::File& wav, const juce::File& text, const juce::Array<juce::AudioProcessorParameter*>& parameters) const;

private:
    struct Block
    {
        juce::int64 start = 0;
        int length = 0;
        double sampleRate = 0.0;
        float peak = 0.0f;
    };

    std::atomic<bool> frozen { false };
    std::vector<float> input[channels], output[channels];
    std::vector<Block> blocks;
    std::vector<float> values; // blocksKept x numParameters
    int numParameters = 0;
    juce::int64 written = 0, pendingStart = 0;
    juce::int64 blockCount = 0;
};
