// SPDX-License-Identifier: GPL-3.0-or-later
#include "PcmWavSource.h"

#include <cstring>

namespace
{
// What readLayout gathers from the chunk walk. dataStart stays -1 and dataChunks stays 0 when no
// "data" chunk is seen. open then refuses the file, because it needs exactly one data chunk.
struct Layout
{
    int formatTag = 0, channels = 0, bits = 0;
    bool pcmSubFormat = false;
    // dataStart is the byte offset of the first sample and dataLength the chunk's declared size.
    // If several data chunks appear, the last one seen is kept, and open refuses such a file
    // through dataChunks.
    juce::int64 dataStart = -1, dataLength = 0;
    int dataChunks = 0;
};

// KSDATAFORMAT_SUBTYPE_PCM, as it lies in the file.
constexpr unsigned char pcmGuid[16] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

// Seeks from one chunk header to the next, reading a chunk's body only when it is "fmt " or
// "data". Returns false only when the header is not RIFF/WAVE or a seek or id read fails. A file
// with no fmt chunk leaves formatTag at 0, which open rejects.
bool readLayout (juce::InputStream& in, Layout& layout)
{
    char head[12] {};
    if (in.read (head, 12) != 12 || std::memcmp (head, "RIFF", 4) != 0 || std::memcmp (head + 8, "WAVE", 4) != 0)
        return false;
    const auto total = in.getTotalLength();
    // Each step needs a whole 8-byte chunk header; trailing bytes shorter than that end the walk.
    for (juce::int64 at = 12; at + 8 <= total;)
    {
        char id[4] {};
        if (! in.setPosition (at) || in.read (id, 4) != 4)
            return false;
        // The size field is unsigned 32-bit, so it is widened through uint32 to keep large sizes
        // positive: 0xFFFFFFF0 becomes 4294967280, not -16.
        const auto length = (juce::int64) (juce::uint32) in.readInt();
        if (std::memcmp (id, "fmt ", 4) == 0 && length >= 16)
        {
            layout.formatTag = (juce::uint16) in.readShort();
            layout.channels = (juce::uint16) in.readShort();
            in.skipNextBytes (10); // rate, bytes a second, block align
            layout.bits = (juce::uint16) in.readShort();
            unsigned char guid[16] {};
            // The extensible tag puts its sub-format GUID after 16 basic bytes and 8 extension
            // bytes, so the body must hold 16 + 8 + 16 = 40 bytes.
            if (layout.formatTag == 0xfffe && length >= 40)
            {
                in.skipNextBytes (8); // extension size, valid bits, channel mask
                layout.pcmSubFormat = in.read (guid, 16) == 16 && std::memcmp (guid, pcmGuid, 16) == 0;
            }
        }
        else if (std::memcmp (id, "data", 4) == 0)
        {
            // The body starts after the 4-byte id and the 4-byte size.
            layout.dataStart = at + 8;
            layout.dataLength = length;
            ++layout.dataChunks;
        }
        // Chunks are padded to an even size: a 9-byte chunk takes 8 + 9 + 1 = 18 bytes, so the
        // next header sits at at + 18.
        at += 8 + length + (length & 1);
    }
    return true;
}
} // namespace

// A file that cannot be opened yields null at once instead of a source that fails on every read.
std::unique_ptr<PcmWavSource> PcmWavSource::open (const juce::File& file, const juce::AudioFormatReader& jucesReader)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    return stream->openedOk() ? open (std::move (stream), jucesReader) : nullptr;
}

// Accepts the file only where this parse agrees with JUCE's reader on integer width, channel count
// and frame count. Any disagreement returns null, and the caller keeps JUCE's reader.
std::unique_ptr<PcmWavSource> PcmWavSource::open (std::unique_ptr<juce::InputStream> stream,
                                                  const juce::AudioFormatReader& jucesReader)
{
    Layout layout;
    if (stream == nullptr || ! readLayout (*stream, layout))
        return nullptr;
    const bool pcm = layout.formatTag == 1 || (layout.formatTag == 0xfffe && layout.pcmSubFormat);
    const int width = layout.bits / 8;
    // Bytes per interleaved frame: stereo 24-bit gives 2 * 3 = 6.
    const juce::int64 frameBytes = (juce::int64) layout.channels * width;
    // The division comes last, after channels >= 1 and a 16- or 24-bit width are checked, so
    // frameBytes is never zero there. Example: 600 data bytes of stereo 24-bit are 100 frames,
    // which must equal lengthInSamples; a trailing partial frame is dropped by the integer
    // division.
    const bool agrees = pcm && (layout.bits == 16 || layout.bits == 24) && layout.bits % 8 == 0
                        && layout.dataChunks == 1 && layout.channels >= 1 && layout.channels <= 2
                        && ! jucesReader.usesFloatingPointData && (int) jucesReader.bitsPerSample == layout.bits
                        && (int) jucesReader.numChannels == layout.channels
                        && jucesReader.lengthInSamples > 0 && layout.dataLength / frameBytes == jucesReader.lengthInSamples;
    if (! agrees)
        return nullptr;
    return std::unique_ptr<PcmWavSource> (new PcmWavSource (std::move (stream), layout.dataStart, layout.channels, width));
}

PcmWavSource::PcmWavSource (std::unique_ptr<juce::InputStream> s, juce::int64 start, int numChannels, int width)
    : stream (std::move (s)), dataStart (start), channels (numChannels), bytesPerSample (width)
{
}

// Reads all count frames in one block, then de-interleaves them per channel. It seeks only when
// position is not where the last complete read ended. A short or failed read sets nextPosition to
// -1, so the next call seeks again.
bool PcmWavSource::read (juce::AudioBuffer<float>& destination, int count, juce::int64 position)
{
    jassert (destination.getNumChannels() >= channels && count <= destination.getNumSamples());
    const auto frameBytes = channels * bytesPerSample;
    const auto wanted = (size_t) count * (size_t) frameBytes;
    // The buffer keeps 4 spare bytes so the 4-byte load of the last frame's last sample stays
    // inside it; it only ever grows.
    if (bytes.size() < wanted + 4)
        bytes.resize (wanted + 4);
    const bool placed = position == nextPosition || stream->setPosition (dataStart + position * frameBytes);
    // A failed seek counts as zero bytes read, and a negative read result is clamped to 0 so the
    // memset offset below stays valid.
    const auto got = placed ? juce::jmax (0, stream->read (bytes.data(), (int) wanted)) : 0;
    nextPosition = got == (int) wanted ? position + count : -1;
    // Zeroes everything after the bytes read, spare bytes included, so frames past the end of the
    // file become 0.0f.
    std::memset (bytes.data() + got, 0, bytes.size() - (size_t) got);

    // JUCE's integer is the sample in the top bits of 32; the float is that times 2^-31 (exact).
    constexpr float scale = 1.0f / 2147483648.0f;
    // 16-bit samples shift by 16 and 24-bit by 8, putting the sample's top byte, and so its sign,
    // in bit 31.
    const auto shift = 32 - 8 * bytesPerSample;
    for (int c = 0; c < channels; ++c)
    {
        const char* from = bytes.data() + c * bytesPerSample;
        float* to = destination.getWritePointer (c);
        for (int i = 0; i < count; ++i, from += frameBytes)
        {
            const auto word = juce::ByteOrder::littleEndianInt (from); // the bytes past the sample are shifted out
            // Example: the 16-bit bytes 00 80 (-32768) shifted by 16 give 0x80000000, which is
            // -2^31, and times 2^-31 is exactly -1.0f.
            to[i] = (float) (juce::int32) (word << shift) * scale;
        }
    }
    // True only when every requested byte came from the file.
    return got == (int) wanted;
}
