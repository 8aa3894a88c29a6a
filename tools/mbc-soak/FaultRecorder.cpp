// SPDX-License-Identifier: GPL-3.0-or-later
#include "FaultRecorder.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Sizes every ring buffer up front, so keepInput and keepBlock never allocate on the audio thread.
// Until this runs, input[0] is empty and both of them return without recording. A second call
// zeroes the buffers but leaves written and blockCount as they were.
void FaultRecorder::reserve (int parameterCount)
{
    for (int c = 0; c < channels; ++c)
    {
        input[c].assign (samplesKept, 0.0f);
        output[c].assign (samplesKept, 0.0f);
    }
    blocks.assign (blocksKept, Block {});
    numParameters = parameterCount;
    // One flat array of blocksKept rows, each with parameterCount values; for example, 40
    // parameters give 2048 × 40 = 81920 floats.
    values.assign ((size_t) (blocksKept * parameterCount), 0.0f);
}

void FaultRecorder::keepInput (const juce::AudioBuffer<float>& block)
{
    if (isFrozen() || input[0].empty())
        return;
    // Only the block's start is noted here, and written is not advanced. keepBlock then stores the
    // processed output at the same ring positions as this input. Masking with samplesKept - 1
    // works because samplesKept is a power of two: position 32770 lands on slot 2.
    pendingStart = written;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            input[c][(size_t) ((written + i) & (samplesKept - 1))] = c < block.getNumChannels() ? block.getSample (c, i) : 0.0f;
}

void FaultRecorder::keepBlock (const juce::AudioBuffer<float>& block, const juce::Array<juce::AudioProcessorParameter*>& parameters,
                               double sampleRate)
{
    if (isFrozen() || input[0].empty())
        return;
    const int n = block.getNumSamples();
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
        {
            const float y = c < block.getNumChannels() ? block.getSample (c, i) : 0.0f;
            output[c][(size_t) ((written + i) & (samplesKept - 1))] = y;
            // A NaN or infinite sample sets the peak to INFINITY, and jmax keeps it there for the
            // rest of the block.
            peak = std::isfinite (y) ? juce::jmax (peak, std::abs (y)) : INFINITY;
        }
    // Advanced only after both input and output are stored, so the next keepInput starts where
    // this block ended.
    written += n;
    // blocks is a ring of its own; block number 2050 goes to slot 2.
    const auto slot = (size_t) (blockCount % blocksKept);
    blocks[slot] = { pendingStart, n, sampleRate, peak };
    for (int p = 0; p < numParameters; ++p)
        values[slot * (size_t) numParameters + (size_t) p] = p < parameters.size() ? parameters.getUnchecked (p)->getValue() : 0.0f;
    ++blockCount;
}

void FaultRecorder::write (const juce::File& wav, const juce::File& text, const juce::Array<juce::AudioProcessorParameter*>& parameters) const
{
    // The oldest sample still in the ring. With 40000 written, first is 7232 and the length is
    // 32768; with 1000 written, first is 0 and the length is 1000.
    const auto first = juce::jmax<juce::int64> (0, written - samplesKept);
    const int length = (int) (written - first);
    juce::AudioBuffer<float> audio (2 * channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const auto at = (size_t) ((first + i) & (samplesKept - 1));
            audio.setSample (c, i, input[c][at]);
            audio.setSample (channels + c, i, output[c][at]);
        }
    // Takes the rate of the newest block, or 48000 when no block was recorded.
    const double rate = blockCount > 0 ? blocks[(size_t) ((blockCount - 1) % blocksKept)].sampleRate : 48000.0;
    // Deleted first so the stream starts a new file rather than adding to an old one.
    wav.deleteFile();
    if (auto stream = wav.createOutputStream())
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned) (2 * channels), 32, {}, 0));
        if (writer != nullptr)
        {
            // The writer owns the stream from here on, so the unique_ptr must let go of it.
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, length);
        }
    }

    juce::String out;
    out << "sample 0 of the WAV is sample " << first << " of the instance's recording; channels: input L, R, output L, R\n";
    // With 3000 blocks recorded, blocks 952 to 2999 are still kept.
    const auto oldest = juce::jmax<juce::int64> (0, blockCount - blocksKept);
    for (auto k = oldest; k < blockCount; ++k)
    {
        const auto& b = blocks[(size_t) (k % blocksKept)];
        // The offset is relative to the WAV and is negative for a block that started before the
        // oldest kept sample.
        out << "block at " << (b.start - first) << ", " << b.length << " samples at " << b.sampleRate << " Hz, output peak " << b.peak;
        const auto* now = values.data() + (size_t) (k % blocksKept) * (size_t) numParameters;
        // The oldest listed block has no predecessor, so all its parameters go on a new indented
        // line. Later blocks list only the changed ones, on the same line.
        const auto* before = k > oldest ? values.data() + (size_t) ((k - 1) % blocksKept) * (size_t) numParameters : nullptr;
        for (int p = 0; p < numParameters && p < parameters.size(); ++p)
            if (before == nullptr || before[p] != now[p])
            {
                auto* param = parameters.getUnchecked (p);
                out << (before == nullptr ? "\n    " : "; ") << param->getName (32) << " = " << param->getText (now[p], 32);
            }
        out << "\n";
    }
    text.replaceWithText (out);
}
