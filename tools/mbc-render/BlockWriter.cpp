// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockWriter.h"

#include <limits>

BlockWriter::BlockWriter (juce::AudioFormatWriter& w, int channels, int maxBlockSize)
    : writer (w), maxBlock (juce::jmax (1, maxBlockSize)),
      scratch (w.isFloatingPoint() ? 0 : (size_t) channels * (size_t) maxBlock),
      pointers ((size_t) channels + 1, nullptr)
{
}

bool BlockWriter::write (const juce::AudioBuffer<float>& block, int count)
{
    const auto channels = (int) pointers.size() - 1;
    jassert (block.getNumChannels() >= channels && count <= block.getNumSamples());
    for (int start = 0; start < count; start += maxBlock)
    {
        const auto n = juce::jmin (maxBlock, count - start);
        for (int c = 0; c < channels; ++c)
        {
            const auto* source = block.getReadPointer (c, start);
            if (writer.isFloatingPoint())
            {
                pointers[(size_t) c] = reinterpret_cast<const int*> (source);
                continue;
            }
            // JUCE's conversion for integer formats: full scale clips to the
            // int range, the rest rounds to nearest.
            auto* dest = scratch.data() + (size_t) c * (size_t) maxBlock;
            for (int i = 0; i < n; ++i)
            {
                const double sample = source[i];
                dest[i] = sample <= -1.0 ? std::numeric_limits<int>::min()
                        : sample >= 1.0  ? std::numeric_limits<int>::max()
                                         : juce::roundToInt (std::numeric_limits<int>::max() * sample);
            }
            pointers[(size_t) c] = dest;
        }
        if (! writer.write (pointers.data(), n))
            return false;
    }
    return true;
}
