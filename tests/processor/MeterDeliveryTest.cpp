// Meters as the editor, the spectrum and mbc-render read them: they keep up
// with host blocks of any length (a frame too large for the meter queue used
// to be dropped whole), and stay finite and recover after an infinite, huge
// or NaN input sample.
#include "TestSupport.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double rate = 48000.0;

// A -6 dBFS 3 kHz tone: band 3 (2-10 kHz) at -40 dB threshold and ratio 8
// reduces it by about (34 dB) * (1 - 1/8), i.e. about 30 dB.
juce::AudioBuffer<float> tone (int channels, int n, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * i / rate + c));
    return b;
}

struct MeterDeliveryTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI init;
    juce::MidiBuffer midi;

    static void useChannels (Tarvex_mbcAudioProcessor& p, int channels)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.inputBuses.add (juce::AudioChannelSet::disabled()); // no key
        layout.outputBuses.add (set);
        ASSERT_TRUE (p.setBusesLayout (layout));
    }

    static void compressBand3 (Tarvex_mbcAudioProcessor& p)
    {
        p.setThreshold (2, -40.0f);
        p.setRatio (2, 8.0f);
        p.setAttack (2, 1.0f);
    }

    static bool allFinite (Tarvex_mbcAudioProcessor& p)
    {
        bool finite = std::isfinite (p.getInputLevelMeter()) && std::isfinite (p.getOutputLevelMeter());
        for (int b = 0; b < 4; ++b)
            finite = finite && std::isfinite (p.getBandGainMeter (b)) && std::isfinite (p.getBandLevelMeter (b));
        juce::Array<juce::Array<float>> h;
        p.copyAudioHistory (h);
        for (auto& channel : h)
            for (auto v : channel)
                finite = finite && std::isfinite (v);
        return finite;
    }
};
} // namespace

TEST_F (MeterDeliveryTest, LargeHostBlocksStillReachTheMetersAndTheHistory)
{
    struct Case { int announced, hostBlock, channels; };
    const Case cases[] = {
        { 32768, 32768, 2 }, // mbc-render --block 32768
        { 65536, 65536, 2 },
        { 32768, 32768, 1 },
        { 200000, 200000, 2 },
        { 16384, 32768, 2 }, // two pieces of one host block
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.announced) + " announced, blocks of " + juce::String (c.hostBlock) + ", "
                      + juce::String (c.channels) + " ch");
        Tarvex_mbcAudioProcessor p;
        p.stopMessageTicks(); // taken in by hand, as mbc-render does
        useChannels (p, c.channels);
        compressBand3 (p);
        p.prepareToPlay (rate, c.announced);

        auto block = tone (c.channels, c.hostBlock);
        p.processBlock (block, midi);
        p.timerCallback();

        EXPECT_EQ (p.getMeterSampleRate(), (int) rate);
        EXPECT_LT (p.getBandGainMeter (2), -20.0f);
        EXPECT_NEAR (p.getInputLevelMeter(), 20.0f * std::log10 (0.5f), 0.1f);

        // The history ends with this block's output, within the 16-bit resolution.
        juce::Array<juce::Array<float>> h;
        p.copyAudioHistory (h);
        ASSERT_EQ (h.size(), c.channels);
        const float peak = block.getMagnitude (0, c.hostBlock);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            ASSERT_EQ (h[ch].size(), 4096);
            for (int i = 0; i < 4096; ++i)
                ASSERT_NEAR (h[ch][i], block.getSample (ch, c.hostBlock - 4096 + i), peak / 32767.0f * 1.01f) << i;
        }
    }
}

TEST_F (MeterDeliveryTest, NonFiniteOrHugeInputKeepsMetersFiniteAndTheyRecover)
{
    const struct { const char* name; float value; } cases[] = {
        { "+inf", std::numeric_limits<float>::infinity() },
        { "-inf", -std::numeric_limits<float>::infinity() },
        { "2e19", 2.0e19f },
        { "max float", std::numeric_limits<float>::max() },
        { "NaN", std::numeric_limits<float>::quiet_NaN() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Tarvex_mbcAudioProcessor p;
        p.stopMessageTicks();
        compressBand3 (p);
        p.prepareToPlay (rate, 512);

        auto bad = tone (2, 512);
        bad.setSample (0, 100, c.value);
        p.processBlock (bad, midi);
        p.timerCallback();
        EXPECT_TRUE (allFinite (p));

        // The next blocks of the plain tone read as the tone again.
        for (int k = 0; k < 40; ++k)
        {
            auto good = tone (2, 512);
            p.processBlock (good, midi);
        }
        p.timerCallback();
        EXPECT_TRUE (allFinite (p));
        EXPECT_NEAR (p.getInputLevelMeter(), 20.0f * std::log10 (0.5f), 0.1f);
    }
}
