// mbc-render's WAV source against JUCE's reader: the same floats, bit for bit,
// for every file it takes, read in blocks from anywhere; JUCE keeps the files
// it does not take; a file cut short reads as short.
#include <gtest/gtest.h>

#include "PcmWavSource.h"

#include <cstring>

namespace
{
juce::AudioBuffer<float> fullRangeSignal (int channels, int frames)
{
    juce::AudioBuffer<float> signal (channels, frames);
    juce::Random rng (5);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            signal.setSample (c, i, i % 7 == 0 ? (i % 2 == 0 ? 1.0f : -1.0f) : rng.nextFloat() * 2.0f - 1.0f);
    return signal;
}

juce::MemoryBlock writtenByJuce (juce::AudioFormat& format, int bits, const juce::AudioBuffer<float>& signal)
{
    juce::MemoryBlock bytes;
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream, 48000.0, (unsigned) signal.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            ADD_FAILURE() << bits << " bits: no writer";
            return {};
        }
        writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
    }
    return bytes;
}

void append (juce::MemoryBlock& bytes, const char* id, const juce::MemoryBlock& body)
{
    juce::MemoryOutputStream out (bytes, true);
    out.write (id, 4);
    out.writeInt ((int) body.getSize());
    out << body;
    if (body.getSize() % 2 != 0)
        out.writeByte (0);
}

juce::MemoryBlock field (const void* data, size_t size) { return juce::MemoryBlock (data, size); }

// A RIFF WAV made by hand: an odd-sized chunk before the format, the format
// (PCM, or WAVE_FORMAT_EXTENSIBLE with the PCM GUID), a chunk before the
// samples and one after them.
juce::MemoryBlock handMadeWav (int bits, const juce::AudioBuffer<float>& signal, bool extensible, int dataChunks = 1)
{
    const auto channels = signal.getNumChannels();
    juce::MemoryBlock format;
    {
        juce::MemoryOutputStream f (format, false);
        f.writeShort ((short) (extensible ? 0xfffe : 1));
        f.writeShort ((short) channels);
        f.writeInt (48000);
        f.writeInt (48000 * channels * bits / 8);
        f.writeShort ((short) (channels * bits / 8));
        f.writeShort ((short) bits);
        if (extensible)
        {
            f.writeShort (22);
            f.writeShort ((short) bits);
            f.writeInt (channels == 2 ? 3 : 4);
            const unsigned char pcm[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
            f.write (pcm, 16);
        }
    }
    juce::MemoryBlock samples;
    {
        juce::MemoryOutputStream s (samples, false);
        for (int i = 0; i < signal.getNumSamples(); ++i)
            for (int c = 0; c < channels; ++c)
            {
                const auto v = juce::roundToInt (signal.getSample (c, i) * (bits == 16 ? 32767.0f : 8388607.0f));
                s.write (&v, (size_t) bits / 8); // little-endian: the low bytes
            }
    }
    juce::MemoryBlock body;
    body.append ("WAVE", 4);
    append (body, "junk", field ("odd", 3));
    append (body, "fmt ", format);
    append (body, "LIST", field ("INFOISFT\4\0\0\0mbc\0", 16));
    for (int k = 0; k < dataChunks; ++k)
        append (body, "data", samples);
    append (body, "smpl", field ("\0\0\0\0\0\0\0\0", 8));
    juce::MemoryBlock file;
    append (file, "RIFF", body);
    return file;
}

// A file of its own (the cases run in parallel), deleted with the object.
std::unique_ptr<juce::TemporaryFile> saved (const juce::MemoryBlock& bytes, const char* extension)
{
    auto temporary = std::make_unique<juce::TemporaryFile> (extension);
    EXPECT_TRUE (temporary->getFile().replaceWithData (bytes.getData(), bytes.getSize()));
    return temporary;
}

std::unique_ptr<juce::AudioFormatReader> jucesReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// A file opened by JUCE's reader and, where it takes it, by ours.
struct BothReaders
{
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::AudioFormatReader> juces;
    std::unique_ptr<PcmWavSource> ours;
};

BothReaders openBoth (const juce::MemoryBlock& bytes, const char* extension)
{
    BothReaders both { saved (bytes, extension), nullptr, nullptr };
    both.juces = jucesReader (both.temporary->getFile());
    if (both.juces != nullptr)
        both.ours = PcmWavSource::open (both.temporary->getFile(), *both.juces);
    return both;
}

bool sameBits (const float* a, const float* b, int n) { return std::memcmp (a, b, sizeof (float) * (size_t) n) == 0; }
} // namespace

TEST (PcmWavSource, ReadsTheFloatsOfJucesReader)
{
    juce::WavAudioFormat wav;
    struct Case
    {
        const char* what;
        int bits, channels;
        int made; // 0: by JUCE's writer, 1: by hand, 2: by hand, extensible
    };
    const Case cases[] = { { "24-bit stereo by JUCE", 24, 2, 0 },     { "16-bit mono by JUCE", 16, 1, 0 },
                           { "24-bit mono by hand", 24, 1, 1 },       { "16-bit stereo by hand", 16, 2, 1 },
                           { "24-bit stereo, extensible", 24, 2, 2 }, { "16-bit mono, extensible", 16, 1, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto signal = fullRangeSignal (c.channels, 5003);
        auto [temporary, juces, ours] = openBoth (c.made == 0 ? writtenByJuce (wav, c.bits, signal)
                                                               : handMadeWav (c.bits, signal, c.made == 2), ".wav");
        ASSERT_NE (juces, nullptr);
        ASSERT_EQ (juces->lengthInSamples, 5003);
        ASSERT_NE (ours, nullptr);

        // In order, then back and forth, in blocks of odd sizes up to the end.
        const std::pair<juce::int64, int> reads[] = { { 0, 512 }, { 512, 512 }, { 1024, 3 }, { 4001, 1002 }, { 17, 999 }, { 5002, 1 } };
        for (const auto& [position, count] : reads)
        {
            juce::AudioBuffer<float> expected (c.channels, count), got (c.channels, count);
            juces->read (&expected, 0, count, position, true, true);
            EXPECT_TRUE (ours->read (got, count, position)) << position;
            for (int ch = 0; ch < c.channels; ++ch)
                EXPECT_TRUE (sameBits (expected.getReadPointer (ch), got.getReadPointer (ch), count)) << position << ", channel " << ch;
        }
    }
}

TEST (PcmWavSource, LeavesToJuceWhatItDoesNotRead)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const auto signal = fullRangeSignal (2, 1001);
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* extension;
    };
    const Case cases[] = { { "32-bit float WAV", writtenByJuce (wav, 32, signal), ".wav" },
                           { "8-bit WAV", writtenByJuce (wav, 8, signal), ".wav" },
                           { "24-bit AIFF", writtenByJuce (aiff, 24, signal), ".aiff" },
                           { "two data chunks", handMadeWav (24, signal, false, 2), ".wav" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto both = openBoth (c.bytes, c.extension);
        ASSERT_NE (both.juces, nullptr);
        EXPECT_EQ (both.ours, nullptr);
    }
}

// A file that ends before its header says: what is there reads as JUCE reads
// it, the block that runs past the end reads as short.
TEST (PcmWavSource, AFileCutShortReadsShortAtItsEnd)
{
    const auto signal = fullRangeSignal (2, 2000);
    juce::WavAudioFormat wav;
    auto bytes = writtenByJuce (wav, 24, signal);
    bytes.setSize (bytes.getSize() - 6 * 500 - 2); // 499.33 frames gone
    auto [temporary, juces, ours] = openBoth (bytes, ".wav");
    ASSERT_NE (juces, nullptr);
    ASSERT_EQ (juces->lengthInSamples, 2000);
    ASSERT_NE (ours, nullptr);

    juce::AudioBuffer<float> expected (2, 1000), got (2, 1000);
    juces->read (&expected, 0, 1000, 0, true, true);
    EXPECT_TRUE (ours->read (got, 1000, 0));
    EXPECT_TRUE (sameBits (expected.getReadPointer (1), got.getReadPointer (1), 1000));
    EXPECT_FALSE (ours->read (got, 1000, 1000));
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (got.getSample (ch, 999), 0.0f); // beyond the end: silence
}
