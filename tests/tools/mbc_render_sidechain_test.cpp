// mbc-render --sidechain: the same samples as the processor driven directly
// with the same key (silence after a shorter key), and clear refusals of keys
// it cannot use.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolRunner.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>

// The processor's factory function, the one JUCE plugin wrappers call, linked into this test so
// the processor can be driven in-process.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
const std::string tool = MBC_RENDER_PATH;

// Keeps JUCE initialised from before the first test to after the last; gtest takes ownership of
// the environment registered below.
struct JuceEnvironment : ::testing::Environment
{
    void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { init.reset(); }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

juce::AudioChannelSet setOf (int channels)
{
    // Any count other than 1 is treated as stereo; callers pass only 1 or 2.
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

// A host with a key bus: the key's channels behind the audio's in each block,
// silence once the key has ended.
juce::AudioBuffer<float> hostLoopWithKey (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& key,
                                          double rate, int block)
{
    // Bus 0 carries the audio in and out at the input's width; input bus 1 is the key at its own
    // width.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    const int numAudio = input.getNumChannels(), numKey = key.getNumChannels();
    auto layout = processor->getBusesLayout();
    layout.inputBuses.getReference (0) = setOf (numAudio);
    layout.outputBuses.getReference (0) = setOf (numAudio);
    layout.inputBuses.getReference (1) = setOf (numKey);
    // The layout must be in place before the rate, the parameters and prepareToPlay.
    EXPECT_TRUE (processor->setBusesLayout (layout));
    processor->setRateAndBufferSizeDetails (rate, block);
    for (auto* p : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == "UseSidechain")
            ranged->setValueNotifyingHost (1.0f);
    processor->prepareToPlay (rate, block);

    const int length = input.getNumSamples();
    // The audio channels come first, then the key's; the buffer is cleared first, so a shorter key
    // leaves zeros after its end, and a longer key is cut at the input's length.
    juce::AudioBuffer<float> all (numAudio + numKey, length);
    all.clear();
    for (int c = 0; c < numAudio; ++c)
        all.copyFrom (c, 0, input, c, 0, length);
    for (int c = 0; c < numKey; ++c)
        all.copyFrom (numAudio + c, 0, key, c, 0, std::min (length, key.getNumSamples()));
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block)
    {
        // The view points into the shared buffer at offset start, so processBlock works in place.
        // The last block may be short: 30011 samples in blocks of 1000 end with one of 11.
        juce::AudioBuffer<float> view (all.getArrayOfWritePointers(), all.getNumChannels(), start, std::min (block, length - start));
        processor->processBlock (view, midi);
    }
    juce::AudioBuffer<float> output (numAudio, length);
    // The processed audio is read back from the first numAudio channels of the shared buffer.
    for (int c = 0; c < numAudio; ++c)
        output.copyFrom (c, 0, all, c, 0, length);
    return output;
}

// Bursts of a loud 700 Hz tone: a voice-like key in the second band.
juce::AudioBuffer<float> keySignal (int channels, int samples, double rate)
{
    juce::AudioBuffer<float> key (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            // Periods of 0.1 s (4800 samples at 48 kHz): on for two, off for the third, so the
            // key's level changes the compression over time.
            const auto on = (i / (int) (rate * 0.1)) % 3 != 2;
            // Each channel's phase is shifted by its index in radians, so the channels of a stereo
            // key differ.
            key.setSample (c, i, on ? 0.6f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 700.0 * i / rate + c) : 0.0f);
        }
    return key;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // A shape mismatch returns INFINITY, so the exact-equality check below fails instead of
    // comparing mismatched buffers.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return INFINITY;
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}
} // namespace

TEST (MbcRenderSidechain, GivesTheSamplesOfTheProcessorDrivenWithTheSameKey)
{
    struct Case
    {
        int channels, keyChannels, samples, keySamples, block;
    };
    // The cases cover a key equal in length to the input, shorter, longer, and only 5 samples
    // long, at block sizes that do and do not divide the length.
    const Case cases[] = {
        { 2, 2, 48000, 48000, 512 },
        { 2, 1, 30011, 12000, 1000 }, // a shorter key: silence after it
        { 1, 2, 20000, 40000, 64 },   // a longer key: its tail unused
        { 1, 1, 24000 + 7, 5, 300 },
    };
    constexpr double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " ch, key " + juce::String (c.keyChannels) + " ch of "
                      + juce::String (c.keySamples) + " for " + juce::String (c.samples) + ", block " + juce::String (c.block));
        ScratchDirectory scratch;
        writeWav (scratch / "in.wav", testSignal (c.channels, c.samples, rate), rate, 32);
        writeWav (scratch / "key.wav", keySignal (c.keyChannels, c.keySamples, rate), rate, 32);
        Audio input, key;
        // Both files are read back, so the in-process run sees exactly the samples the tool reads.
        ASSERT_TRUE (readAudio (scratch / "in.wav", input));
        ASSERT_TRUE (readAudio (scratch / "key.wav", key));

        const auto block = std::to_string (c.block);
        // --float keeps the output unquantised, which lets the comparison below demand an exact 0.
        const auto keyed = runTool (tool, { "in.wav", "-o", "keyed.wav", "--float", "--block", block, "--sidechain", "key.wav" }, scratch.dir);
        ASSERT_EQ (keyed.exitCode, 0) << keyed.err;
        const auto plain = runTool (tool, { "in.wav", "-o", "plain.wav", "--float", "--block", block }, scratch.dir);
        ASSERT_EQ (plain.exitCode, 0) << plain.err;
        Audio keyedOut, plainOut;
        ASSERT_TRUE (readAudio (scratch / "keyed.wav", keyedOut));
        ASSERT_TRUE (readAudio (scratch / "plain.wav", plainOut));

        // The same block size on both sides, since the tool must match the host loop block for
        // block.
        EXPECT_EQ (largestDifference (keyedOut.samples, hostLoopWithKey (input.samples, key.samples, rate, c.block)), 0.0f);
        EXPECT_GT (largestDifference (keyedOut.samples, plainOut.samples), 0.01f) << "the key decides the compression";
    }
}

TEST (MbcRenderSidechain, AKeyItCannotUseIsAClearErrorAndLeavesNoOutput)
{
    struct Case
    {
        const char* what;
        double keyRate;
        int keyChannels;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // Exit code 1 is for a key the tool rejects after reading it; exit code 2 is for a bad command
    // line.
    const Case cases[] = {
        { "another sample rate", 44100.0, 1, { "--sidechain", "key.wav" }, 1,
          "key.wav: the key's sample rate is 44100 Hz, in.wav has 48000 Hz; resample the key to the input's rate" },
        { "three channels", 48000.0, 3, { "--sidechain", "key.wav" }, 1, "the key has 3 channels; only mono and stereo are supported" },
        { "no such file", 48000.0, 1, { "--sidechain", "nokey.wav" }, 2, "--sidechain nokey.wav: no such file" },
        { "no file named", 48000.0, 1, { "--sidechain" }, 2, "--sidechain needs a value" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchDirectory scratch;
        writeWav (scratch / "in.wav", testSignal (2, 4800, 48000.0), 48000.0, 16);
        // The key is written at the case's own rate, so the first case gives a 44.1 kHz key
        // against a 48 kHz input.
        writeWav (scratch / "key.wav", keySignal (c.keyChannels, 4800, c.keyRate), c.keyRate, 16);
        std::vector<std::string> args { "in.wav", "-o", "out.wav" };
        args.insert (args.end(), c.args.begin(), c.args.end());
        const auto run = runTool (tool, args, scratch.dir);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        // No case may leave out.wav behind, whichever stage the refusal comes from.
        EXPECT_FALSE ((scratch / "out.wav").exists());
    }
}
