// The same sound at every host block size: the compressors follow the
// stream's own 64-sample grid, so any way of cutting the stream into blocks
// gives what a block-512 render gives, with no latency.
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// Both renders and the 100 ms burst length assume 48 kHz.
constexpr double kRate = 48000.0;

// Noise bursts of different lengths and levels over a quiet bed: the bands
// attack and release all the time.
juce::AudioBuffer<float> noiseBursts (int n)
{
    juce::AudioBuffer<float> b (2, n);
    // A fixed seed makes the input the same on every run.
    std::mt19937 rng (7);
    std::normal_distribution<float> white (0.0f, 1.0f);
    for (int i = 0; i < n; ++i)
    {
        // 4800 samples is 100 ms at 48 kHz; section levels cycle 0.01, 0.5, 0.15.
        const int burst = i / 4800;                    // 100 ms sections
        const float level = (burst % 3 == 0) ? 0.01f : (burst % 3 == 1 ? 0.5f : 0.15f);
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, level * white (rng));
    }
    return b;
}

// Host block sizes, one after the other until the signal ends.
using Blocks = std::vector<int>;

// One size, repeated by render's modulo indexing.
Blocks fixedBlocks (int size) { return { size }; }

// 4000 uniform sizes from 1 to largest; render starts over at the first size if the signal
// outlasts them.
Blocks randomBlocks (unsigned seed, int largest)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> size (1, largest);
    Blocks blocks;
    for (int i = 0; i < 4000; ++i)
        blocks.push_back (size (rng));
    return blocks;
}

juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, const Blocks& blocks)
{
    Tarvex_mbcAudioProcessor p;
    for (int b = 0; b < 4; ++b)
    {
        // All four bands compress at -30 dB with ratio 4, so the differences in compressor timing
        // are audible in the output.
        p.setThreshold (b, -30.0f);
        p.setRatio (b, 4.0f);
    }
    // Announcing the largest size means no host block exceeds what prepareToPlay was told.
    int largest = 0;
    for (int s : blocks)
        largest = std::max (largest, s);
    p.prepareToPlay (kRate, largest);
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    size_t k = 0;
    for (int start = 0; start < out.getNumSamples();)
    {
        // The final block is clipped: 144000 samples in 8192-sample blocks leaves 4736.
        const int n = juce::jmin (blocks[k++ % blocks.size()], out.getNumSamples() - start);
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, n);
        p.processBlock (view, midi);
        start += n;
    }
    return out;
}

// Sum of squares of a, or of a minus the other buffer when one is given.
double energy (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>* minus = nullptr)
{
    double sum = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const double d = a.getSample (c, i) - (minus != nullptr ? minus->getSample (c, i) : 0.0f);
            sum += d * d;
        }
    return sum;
}

struct Case
{
    const char* name;
    Blocks blocks;
    bool identical; // whole grid chunks per block: the very same samples
};

class BlockSize : public ::testing::TestWithParam<Case>
{
protected:
    juce::ScopedJuceInitialiser_GUI init;
};

TEST_P (BlockSize, SoundsLikeTheBlock512Render)
{
    const auto input = noiseBursts (48000 * 3);
    const auto reference = render (input, fixedBlocks (512));
    const auto out = render (input, GetParam().blocks);

    const double levelDb = 10.0 * std::log10 (energy (out) / energy (reference));
    // Residual energy relative to the reference, floored at 1e-30 so that identical output gives a
    // finite, very negative value instead of log of 0.
    const double differenceDb = 10.0 * std::log10 (std::max (energy (out, &reference), 1e-30) / energy (reference));
    std::printf ("%-14s level %+.4f dB   difference %.1f dB\n", GetParam().name, levelDb, differenceDb);
    // Identical cases demand exact sample equality and skip the tolerance checks.
    if (GetParam().identical)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (c, i), reference.getSample (c, i)) << c << " " << i;
        return;
    }
    // Other cases must stay within 0.02 dB in level, with the residual at least 45 dB down.
    EXPECT_LT (std::abs (levelDb), 0.02);
    EXPECT_LT (differenceDb, -45.0);
}

// Only the multiples of 64 (64, 128, 4096, 8192) are marked identical.
INSTANTIATE_TEST_SUITE_P (Hosts, BlockSize,
    ::testing::Values (Case { "1", fixedBlocks (1), false },
                       Case { "7", fixedBlocks (7), false },
                       Case { "16", fixedBlocks (16), false },
                       Case { "32", fixedBlocks (32), false },
                       Case { "48", fixedBlocks (48), false },
                       Case { "100", fixedBlocks (100), false },
                       Case { "480", fixedBlocks (480), false },
                       Case { "8192", fixedBlocks (8192), true },
                       Case { "4096", fixedBlocks (4096), true },
                       Case { "64", fixedBlocks (64), true },
                       Case { "128", fixedBlocks (128), true },
                       Case { "random<=64", randomBlocks (1, 64), false },
                       Case { "random<=700", randomBlocks (2, 700), false },
                       Case { "random<=8192", randomBlocks (3, 8192), false }),
    [] (const ::testing::TestParamInfo<Case>& c) {
        // Test names allow only letters and digits, so "random<=64" becomes block_random__64.
        std::string n = c.param.name;
        for (auto& ch : n)
            if (! std::isalnum ((unsigned char) ch))
                ch = '_';
        return "block_" + n;
    });

} // namespace
