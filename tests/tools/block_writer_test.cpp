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
    // Every fifth frame takes a value from special, and the index is shifted by the channel so
    // channels differ. For example, channel 1, frame 10 gets special[(2 + 1) % 16] = -3.0f. All
    // other frames are random in [-1.2, 1.2), so many lie beyond full scale. The fixed seed 11
    // gives both writing paths identical input.
    juce::AudioBuffer<float> signal (channels, frames);
    juce::Random rng (11);
    // The values are exactly full scale, beyond it and just inside it. They also include half and
    // one-and-a-half 16-bit steps (1/32768), half and two-and-a-half 24-bit steps (1/8388608), a
    // tiny value, both signed zeros and the three non-finite values.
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

// Writes signal in the given format and width into memory and returns the bytes. With ours false,
// JUCE's writer takes the whole buffer at once. With ours true, the samples go through BlockWriter
// in blocks of alternating sizes.
juce::MemoryBlock written (juce::AudioFormat& format, int bits, const juce::AudioBuffer<float>& signal, bool ours)
{
    juce::MemoryBlock bytes;
    {
        // false starts the memory block empty instead of appending. The writer owns the stream
        // only if it is created, which is why the failure branch deletes it.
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
                // Blocks alternate between 37 and 100 frames. For 4001 frames, 29 pairs cover 3973
                // frames, and the last block is cut to the 28 frames that remain.
                const auto count = juce::jmin (k % 2 == 0 ? 37 : 100, signal.getNumSamples() - start);
                // This buffer points into signal's channels from start, without copying them. The
                // const_cast is needed only because that constructor takes non-const pointers, and
                // the block is only read.
                juce::AudioBuffer<float> block (const_cast<float* const*> (signal.getArrayOfReadPointers()),
                                                signal.getNumChannels(), start, count);
                EXPECT_TRUE (blocks.write (block, count));
                start += count;
            }
        }
        else
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()));
    }
    // The inner scope has already destroyed the writer, so it has finished its output into bytes
    // before they are returned.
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
        // Each case writes the same signal twice, once by each path, so any difference in the
        // bytes comes from the block path alone.
        const auto signal = awkwardSignal (c.channels, 4001);
        const auto jucesBytes = written (c.format, c.bits, signal, false);
        const auto ourBytes = written (c.format, c.bits, signal, true);
        // Both paths producing nothing would also compare equal, so the size is checked too.
        EXPECT_GT (jucesBytes.getSize(), 1000u) << c.format.getFormatName() << " " << c.bits;
        EXPECT_TRUE (jucesBytes == ourBytes) << c.format.getFormatName() << " " << c.bits << " bits, " << c.channels << " channels";
    }
}

// Both conversion widths give the same integers (the widest is checked
// against JUCE's bytes above on a processor with AVX2; the SSE2 one here).
TEST (BlockWriter, EveryConversionWidthGivesTheSameIntegers)
{
    // 4003 leaves a remainder after whole groups of 4 or 8 frames, so both widths also convert a
    // leftover tail.
    const auto signal = awkwardSignal (1, 4003);
    std::vector<int> sse2 (4003), widest (4003);
    toFullScaleInts (signal.getReadPointer (0), sse2.data(), 4003, ConversionWidth::sse2);
    toFullScaleInts (signal.getReadPointer (0), widest.data(), 4003, ConversionWidth::widest);
    EXPECT_EQ (sse2, widest);
}

namespace
{
// A WAV file written by JUCE's writer alone, or with the samples going through
// PcmWavSink; false in `taken` when the sink declined the writer.
juce::MemoryBlock wavFile (int bits, const juce::AudioBuffer<float>& signal, const juce::StringPairArray& metadata,
                           bool throughSink, bool& taken)
{
    // The temporary file is deleted when temporary leaves scope, after its bytes have been loaded.
    juce::TemporaryFile temporary (".wav");
    taken = false;
    {
        auto* stream = new juce::FileOutputStream (temporary.getFile());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream, 44100.0, (unsigned) signal.getNumChannels(), bits, metadata, 0));
        if (writer == nullptr)
        {
            delete stream;
            ADD_FAILURE() << bits << " bits: no writer";
            return {};
        }
        std::unique_ptr<PcmWavSink> sink;
        if (throughSink)
            sink = PcmWavSink::take (*writer, *stream, temporary.getFile(), signal.getNumSamples());
        taken = sink != nullptr;
        BlockWriter blocks (*writer, signal.getNumChannels(), 100);
        blocks.sendTo (sink.get());
        for (int start = 0, k = 0; start < signal.getNumSamples(); ++k)
        {
            const auto count = juce::jmin (k % 2 == 0 ? 37 : 100, signal.getNumSamples() - start);
            juce::AudioBuffer<float> block (const_cast<float* const*> (signal.getArrayOfReadPointers()), signal.getNumChannels(),
                                            start, count);
            EXPECT_TRUE (blocks.write (block, count));
            start += count;
        }
        // The writer, and with it the stream it owns, is destroyed before the sink finishes.
        // finish must then return true.
        writer.reset();
        EXPECT_TRUE (sink == nullptr || sink->finish());
    }
    juce::MemoryBlock bytes;
    // The file is read only after the inner scope has closed the writer and its stream.
    temporary.getFile().loadFileAsData (bytes);
    return bytes;
}
} // namespace

// The sink writes 16- and 24-bit WAVs to JUCE's bytes, header included, with
// odd lengths (a pad byte), metadata chunks before the samples and none; it
// declines what it does not pack, which JUCE's writer then writes as before.
TEST (PcmWavSink, WritesTheBytesOfJucesWavWriter)
{
    // This adds broadcast metadata with one cue point, so the cases with metadata have chunks
    // besides the format and audio chunks.
    auto broadcast = juce::WavAudioFormat::createBWAVMetadata ("a description", "Halvorine", "ref", juce::Time (2026, 11, 13, 12, 0),
                                                               48000, "A=PCM,F=44100");
    broadcast.set ("NumCuePoints", "1");
    broadcast.set ("Cue0Identifier", "1");
    broadcast.set ("Cue0Offset", "100");
    struct Case
    {
        int bits, channels, frames;
        bool withMetadata, taken;
    };
    // The 16- and 24-bit cases are expected to be taken, and the 32- and 8-bit cases declined.
    // 24-bit mono at 4001 frames gives 12003 audio bytes, an odd count that needs a pad byte. The
    // zero-frame case gives an empty audio chunk.
    const Case cases[] = { { 24, 2, 4001, false, true }, { 24, 1, 4001, true, true }, { 16, 2, 3999, true, true },
                           { 16, 1, 4001, false, true }, { 24, 1, 0, false, true },   { 32, 2, 1001, false, false },
                           { 8, 1, 1001, false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bits << " bits, " << c.channels << " channels, " << c.frames << " frames"
                                         << (c.withMetadata ? ", metadata" : ""));
        const auto signal = awkwardSignal (c.channels, c.frames);
        const auto metadata = c.withMetadata ? broadcast : juce::StringPairArray();
        bool taken = false, jucesTaken = false;
        const auto ours = wavFile (c.bits, signal, metadata, true, taken);
        const auto juces = wavFile (c.bits, signal, metadata, false, jucesTaken);
        EXPECT_EQ (taken, c.taken);
        // The lower bound is a 44-byte header plus frames × channels × bytes per sample. For the
        // first case that is 44 + 4001 × 2 × 3 = 24050 bytes.
        EXPECT_GE (juces.getSize(), 44u + (size_t) (c.frames * c.channels * c.bits / 8));
        // This holds for declined cases too: when the sink declines, JUCE's writer alone must
        // produce the same file.
        EXPECT_TRUE (ours == juces);
    }
}
