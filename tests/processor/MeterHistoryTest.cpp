// Taking meter frames in: the snapshot is the newest header, the history the
// last 4096 samples per channel rebuilt from the 16-bit copy.
#include "processor/MeterHistory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A frame whose sample i of channel c is (c * 100000 + base + i) % 30000 in 16-bit units.
std::vector<uint8_t> frame (int channels, int n, int base, float scale = 0.5f, int rate = 44100)
{
    // A frame is a fixed header followed by 16-bit samples grouped by channel. Channel c's n
    // samples start at header + 2 * c * n bytes.
    std::vector<uint8_t> bytes (MBC_METER_HEADER_BYTES + 2 * (size_t) channels * (size_t) n);
    MbcMeterFrame h {};
    for (int b = 0; b < 4; ++b)
    {
        // The gain depends on base, so each frame's snapshot can be told apart. For example, base
        // 7 gives band 0 a gain of -1 - 0 - 7 = -8.
        h.gainChangeDb[b] = -1.0f - (float) b - (float) base;
        h.bandLevelDb[b] = -10.0f - (float) b;
    }
    h.inputPeakDb = -3.0f;
    h.outputPeakDb = -6.0f;
    h.sampleRate = rate;
    h.numChannels = channels;
    h.numSamples = n;
    h.sampleScale = scale;
    std::memcpy (bytes.data(), &h, sizeof h);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
        {
            // Taking the value modulo 30000 keeps it inside int16. The 100000 offset shifts
            // channel 1 by 100000 % 30000 = 10000, so the two channels differ.
            const int16_t v = (int16_t) ((c * 100000 + base + i) % 30000);
            std::memcpy (bytes.data() + MBC_METER_HEADER_BYTES + 2 * ((size_t) c * (size_t) n + (size_t) i), &v, 2);
        }
    return bytes;
}

// The value expected back is the 16-bit unit times the frame's sampleScale.
float sampleOf (int c, int index, float scale = 0.5f) { return (float) ((c * 100000 + index) % 30000) * scale; }
} // namespace

TEST (MeterHistory, FrameOfTenThousandSamplesKeepsTheLast4096)
{
    MeterHistory m;
    const auto f = frame (2, 10000, 0);
    ASSERT_TRUE (m.take (f.data(), f.size()));
    juce::Array<juce::Array<float>> h;
    m.copyHistory (h);
    ASSERT_EQ (h.size(), 2);
    for (int c = 0; c < 2; ++c)
    {
        ASSERT_EQ (h[c].size(), 4096);
        // Of 10000 samples, the oldest one kept is index 10000 - 4096 = 5904.
        EXPECT_FLOAT_EQ (h[c][0], sampleOf (c, 10000 - 4096));
        EXPECT_FLOAT_EQ (h[c][4095], sampleOf (c, 9999));
    }
    EXPECT_EQ (m.sampleRate(), 44100);
    EXPECT_FLOAT_EQ (m.inputPeak(), -3.0f);
    EXPECT_FLOAT_EQ (m.outputPeak(), -6.0f);
    // Band 3's level is -10 - 3 = -13.
    EXPECT_FLOAT_EQ (m.bandLevel (3), -13.0f);
}

TEST (MeterHistory, ShortFramesShiftTheHistoryAndFewerChannelsShrinkIt)
{
    MeterHistory m;
    auto f = frame (2, 1000, 0);
    m.take (f.data(), f.size());
    // Base 1000 continues the ramp, so the two frames read as one ramp of 1500 samples.
    f = frame (2, 500, 1000);
    m.take (f.data(), f.size());
    juce::Array<juce::Array<float>> h;
    m.copyHistory (h);
    ASSERT_EQ (h.size(), 2);
    // Zeros first, then samples 0..1499 of the continuing ramp.
    EXPECT_EQ (h[1][4096 - 1501], 0.0f);
    // With only 1500 samples taken, they fill the newest 1500 slots, from 2596 to 4095, and zeros
    // sit before them.
    EXPECT_FLOAT_EQ (h[1][4096 - 1500], sampleOf (1, 0));
    EXPECT_FLOAT_EQ (h[1][4095], sampleOf (1, 1499));

    // A one-channel frame drops channel 1, but channel 0 keeps its earlier samples: 1600 in all,
    // ending at ramp index 1599.
    f = frame (1, 100, 1500);
    m.take (f.data(), f.size());
    m.copyHistory (h);
    ASSERT_EQ (h.size(), 1);
    EXPECT_FLOAT_EQ (h[0][4095], sampleOf (0, 1599));
    EXPECT_FLOAT_EQ (h[0][4096 - 1600], sampleOf (0, 0));
}

TEST (MeterHistory, TruncatedFramesAreIgnored)
{
    MeterHistory m;
    auto f = frame (2, 100, 0);
    // Both lengths fall short of the bytes the header announces. Neither is taken, so the sample
    // rate stays 0 and the input peak stays at -96.
    EXPECT_FALSE (m.take (f.data(), 55));
    EXPECT_FALSE (m.take (f.data(), f.size() - 1));
    EXPECT_EQ (m.sampleRate(), 0);
    EXPECT_FLOAT_EQ (m.inputPeak(), -96.0f);
}

TEST (MeterHistory, ZeroSampleFrameUpdatesTheSnapshotOnly)
{
    MeterHistory m;
    auto f = frame (2, 10, 0);
    m.take (f.data(), f.size());
    // A frame with zero samples, base 7 and rate 96000 should replace the header values and leave
    // the samples alone.
    f = frame (2, 0, 7, 0.5f, 96000);
    ASSERT_TRUE (m.take (f.data(), f.size()));
    EXPECT_EQ (m.sampleRate(), 96000);
    // The band 0 gain of -1 - 0 - 7 = -8 comes from the new header.
    EXPECT_FLOAT_EQ (m.bandGain (0), -8.0f);
    juce::Array<juce::Array<float>> h;
    m.copyHistory (h);
    // The history still ends with sample 9 of the first frame.
    EXPECT_FLOAT_EQ (h[0][4095], sampleOf (0, 9));
}

TEST (MeterHistory, FramesOfEverySizeKeepTheSameLastSamplesAsAPlainList)
{
    // The history against a plain list of every sample taken, over frames of
    // sizes that wrap its storage many times and at odd offsets.
    MeterHistory m;
    std::vector<float> all;
    juce::Random rng (5);
    int base = 0;
    for (int k = 0; k < 300; ++k)
    {
        // Every seventh frame is longer than the history (4096 to 7095 samples). The others are 0
        // to 699 samples, including empty frames, so the storage wraps at uneven offsets.
        const int n = k % 7 == 0 ? 4096 + rng.nextInt (3000) : rng.nextInt (700);
        const auto f = frame (2, n, base);
        ASSERT_TRUE (m.take (f.data(), f.size()));
        for (int i = 0; i < n; ++i)
            all.push_back (sampleOf (1, base + i));
        base += n;

        juce::Array<juce::Array<float>> h;
        m.copyHistory (h);
        ASSERT_EQ (h.size(), 2);
        ASSERT_EQ (h[1].size(), 4096);
        for (int i = 0; i < 4096; ++i)
        {
            const auto age = 4096 - i; // 1: the newest
            // A slot older than every sample taken so far must read 0.
            const auto expected = age <= (int) all.size() ? all[all.size() - (size_t) age] : 0.0f;
            ASSERT_EQ (h[1][i], expected) << "frame " << k << ", sample " << i;
        }
    }
}
