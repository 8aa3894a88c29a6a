// SPDX-License-Identifier: GPL-3.0-or-later
#include "PcmWavSink.h"

#include <cstring>

namespace
{
// JUCE keeps the top bits of each integer (an arithmetic shift) and stores
// them little-endian. Each 4-byte store's spare bytes are overwritten by the
// next sample's, so the samples go in the file's order (and `to` has 4 bytes
// to spare at the end).
template <int Channels, int Width>
void pack (const int* const* source, int count, char* to)
{
    constexpr int shift = 32 - 8 * Width;
    const int* from[Channels];
    for (int c = 0; c < Channels; ++c)
        from[c] = source[c];
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < Channels; ++c, to += Width)
        {
            const auto word = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (from[c][i] >> shift));
            std::memcpy (to, &word, 4);
        }
}

bool flushed (juce::FileOutputStream& out)
{
    out.flush();
    return ! out.getStatus().failed();
}
} // namespace

std::unique_ptr<PcmWavSink> PcmWavSink::take (juce::AudioFormatWriter& writer, juce::FileOutputStream& stream,
                                              const juce::File& file, juce::int64 frames)
{
    const int bits = writer.getBitsPerSample();
    const int channels = writer.getNumChannels();
    if (writer.getFormatName() != juce::WavAudioFormat().getFormatName() || writer.isFloatingPoint()
        || (bits != 16 && bits != 24) || channels < 1 || channels > 2
        || frames < 0 || frames * channels * (bits / 8) >= (juce::int64) 0x7ff00000)
        return nullptr;

    // What JUCE has written so far must be a whole header for no samples:
    // RIFF ... WAVE ... "data" 0, and nothing after it.
    stream.flush();
    if (stream.getStatus().failed())
        return nullptr;
    const auto headerBytes = stream.getPosition();
    juce::MemoryBlock header;
    if (headerBytes < 44 || headerBytes > 65536 || file.getSize() != headerBytes || ! file.loadFileAsData (header)
        || (juce::int64) header.getSize() != headerBytes)
        return nullptr;
    const auto* h = static_cast<const char*> (header.getData());
    const auto emptyRiffSize = juce::ByteOrder::littleEndianInt (h + 4);
    if (std::memcmp (h, "RIFF", 4) != 0 || std::memcmp (h + 8, "WAVE", 4) != 0
        || emptyRiffSize != (juce::uint32) headerBytes - 8 || std::memcmp (h + headerBytes - 8, "data", 4) != 0
        || juce::ByteOrder::littleEndianInt (h + headerBytes - 4) != 0)
        return nullptr;
    return std::unique_ptr<PcmWavSink> (new PcmWavSink (stream, file, channels, bits / 8, headerBytes, emptyRiffSize));
}

PcmWavSink::PcmWavSink (juce::FileOutputStream& s, const juce::File& f, int numChannels, int width,
                        juce::int64 header, juce::uint32 emptyRiff)
    : stream (s), file (f), channels (numChannels), bytesPerSample (width), headerBytes (header), emptyRiffSize (emptyRiff)
{
}

bool PcmWavSink::write (const int* const* source, int count)
{
    const auto frameBytes = channels * bytesPerSample;
    const auto bytes = (size_t) count * (size_t) frameBytes;
    if (packed.size() < bytes + 4)
        packed.resize (bytes + 4);
    char* to = packed.data();
    if (channels == 1)
        bytesPerSample == 3 ? pack<1, 3> (source, count, to) : pack<1, 2> (source, count, to);
    else
        bytesPerSample == 3 ? pack<2, 3> (source, count, to) : pack<2, 2> (source, count, to);
    if (! stream.write (packed.data(), bytes))
        return false;
    dataBytes += (juce::int64) bytes;
    return true;
}

bool PcmWavSink::finish()
{
    juce::FileOutputStream out (file); // opens at the end, without truncating
    if (out.failedToOpen() || out.getPosition() != headerBytes + dataBytes)
        return false;
    if ((dataBytes & 1) != 0)
        out.writeByte (0);
    const auto padded = dataBytes + (dataBytes & 1);
    return out.setPosition (4) && out.writeInt ((int) (emptyRiffSize + (juce::uint32) padded))
        && out.setPosition (headerBytes - 4) && out.writeInt ((int) dataBytes)
        && flushed (out);
}
