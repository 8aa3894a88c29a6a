// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChunkScreen.h"

namespace ChunkScreen
{
juce::String problemIn (juce::InputStream& stream)
{
    // The stream may not be at its start, so every chunk offset below is added to this remembered
    // position, and the stream is returned to it before leaving.
    const auto start = stream.getPosition();
    const auto total = stream.getTotalLength();
    char head[12] {};
    const bool full = stream.read (head, 12) == 12;
    const juce::String outer (head, 4), kind (head + 8, 4);
    // RF64 keeps the WAVE layout, and AIFC keeps AIFF's, so each pair is walked the same way.
    const bool wav = (outer == "RIFF" || outer == "RF64") && kind == "WAVE";
    const bool aiff = outer == "FORM" && (kind == "AIFF" || kind == "AIFC");
    juce::String problem;
    if (full && (wav || aiff) && total > 0)
    {
        const juce::String audio = wav ? "data" : "SSND";
        for (juce::int64 at = 12; at + 8 <= total && problem.isEmpty();)
        {
            char id[4] {};
            stream.setPosition (start + at);
            if (stream.read (id, 4) != 4)
                break;
            // WAV sizes are little-endian and AIFF sizes big-endian; going through uint32 keeps a
            // size above 2 GB positive instead of negative.
            const auto length = (juce::int64) (juce::uint32) (wav ? stream.readInt() : stream.readIntBigEndian());
            const juce::String name (id, 4);
            const auto left = total - (at + 8);
            if (length > left)
            {
                if (name != audio)
                    problem = "chunk \"" + name + "\" of " + juce::String (length) + " bytes in a file of " + juce::String (total);
                break; // the audio runs to the end
            }
            // Chunks are padded to an even length: a 5-byte chunk at 12 moves the walk to 12 + 8 +
            // 5 + 1 = 26.
            at += 8 + length + (length & 1);
        }
    }
    stream.setPosition (start);
    return problem;
}
} // namespace ChunkScreen
