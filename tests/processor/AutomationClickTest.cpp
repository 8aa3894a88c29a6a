// Automation without clicks: a low tone through the real processor while a
// host changes one parameter, as a step or as a ramp of one value per block,
// at several block sizes. Everything above 2 kHz in the output is the click;
// it is compared with the tone's peak.
#include "processor/PluginProcessor.h"

#include "mbc_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kLength = 48000 * 2;
constexpr int kChangeAt = 48000;     // the change starts at 1 s
constexpr int kMeasureFrom = 24000;  // filter and crossover start-up long gone
constexpr float kTonePeak = 0.25f;   // -12 dBFS

juce::AudioBuffer<float> lowTone (int offset)
{
    juce::AudioBuffer<float> b (2, kLength);
    for (int i = 0; i < kLength; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, kTonePeak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * (i + offset) / kRate));
    return b;
}

// Peak of everything above 2 kHz after kMeasureFrom, in dB re the tone's peak:
// an 8th-order Butterworth high-pass takes the 200 Hz tone down by 160 dB.
double clickDb (const juce::AudioBuffer<float>& out)
{
    double peak = 1e-12;
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        MbcFilter* hp = mbcFilterCreate (nullptr);
        hp->addButterworthHighpass (hp, 8, 2.0 * juce::MathConstants<double>::pi * 2000.0 / kRate);
        std::vector<float> x (out.getReadPointer (c), out.getReadPointer (c) + out.getNumSamples());
        for (int at = 0; at < kLength; at += 64)
            hp->process (hp, x.data() + at, juce::jmin (64, kLength - at));
        hp->destroy (hp);
        for (int i = kMeasureFrom; i < kLength; ++i)
            peak = std::max (peak, (double) std::abs (x[(size_t) i]));
    }
    return 20.0 * std::log10 (peak / kTonePeak);
}

using Setter = std::function<void (Tarvex_mbcAudioProcessor&, float)>;

struct Change
{
    const char* name;
    Setter set;           // applies the value at position t of the change (0 before, 1 after)
    int rampSamples;      // 0: one step; else the host sends one value per block over this time
    std::function<void (Tarvex_mbcAudioProcessor&)> setup = [] (Tarvex_mbcAudioProcessor&) {};
};

Setter between (std::function<void (Tarvex_mbcAudioProcessor&, float)> plain, float from, float to)
{
    return [=] (Tarvex_mbcAudioProcessor& p, float t) { plain (p, from + (to - from) * t); };
}

double run (const Change& change, int block, int offset)
{
    Tarvex_mbcAudioProcessor p;
    for (int b = 0; b < 4; ++b)
        p.setRatio (b, 1.0f); // compression off unless the case turns it on
    change.setup (p);
    change.set (p, 0.0f);
    p.prepareToPlay (kRate, block);
    auto io = lowTone (offset);
    juce::MidiBuffer midi;
    for (int start = 0; start < kLength; start += block)
    {
        const int n = juce::jmin (block, kLength - start);
        if (start >= kChangeAt)
        {
            const float t = change.rampSamples == 0 ? 1.0f : juce::jmin (1.0f, (float) (start - kChangeAt) / (float) change.rampSamples);
            change.set (p, t);
        }
        juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), 2, start, n);
        p.processBlock (view, midi);
    }
    return clickDb (io);
}

void compressBand2 (Tarvex_mbcAudioProcessor& p)
{
    p.setRatio (1, 4.0f);
    p.setThreshold (1, -40.0f);
}

void compressAll (Tarvex_mbcAudioProcessor& p)
{
    for (int b = 0; b < 4; ++b)
    {
        p.setRatio (b, 4.0f);
        p.setThreshold (b, -40.0f);
    }
}

const std::vector<Change>& changes()
{
    using P = Tarvex_mbcAudioProcessor;
    static const std::vector<Change> all {
        { "Output Gain 0 -> +12 dB step", between ([] (P& p, float v) { p.setOutputGain (v); }, 0.0f, 12.0f), 0 },
        { "Output Gain -12 -> +12 dB over 1 s", between ([] (P& p, float v) { p.setOutputGain (v); }, -12.0f, 12.0f), 48000 },
        { "Input Gain 0 -> -12 dB step", between ([] (P& p, float v) { p.setInputGain (v); }, 0.0f, -12.0f), 0 },
        { "Band 2 Gain 0 -> +12 dB step", between ([] (P& p, float v) { p.setGain (1, v); }, 0.0f, 12.0f), 0 },
        { "Effect Amount 100 -> 0 % step", between ([] (P& p, float v) { p.setWetMix (v); }, 100.0f, 0.0f), 0, compressBand2 },
        { "Band 2 Bypass on while compressing", [] (P& p, float t) { p.setBypass (1, t >= 1.0f); }, 0, compressBand2 },
        { "Band 1 Solo on", [] (P& p, float t) { p.setSolo (0, t >= 1.0f); }, 0 },
        { "Bands 4 -> 2", [] (P& p, float t) { p.setNumBands (t >= 1.0f ? 2 : 4); }, 0 },
        { "Bands 2 -> 4 while compressing", [] (P& p, float t) { p.setNumBands (t >= 1.0f ? 4 : 2); }, 0, compressBand2 },
        { "Bands 4 -> 2 -> 4 in 0.3 s while compressing", [] (P& p, float t) { p.setNumBands (t > 0.0f && t < 1.0f ? 2 : 4); },
          14400, compressAll },
        { "Crossover 1 200 Hz -> 5 kHz over 0.5 s", between ([] (P& p, float v) { p.setCrossover (0, v); }, 200.0f, 5000.0f), 24000 },
        { "Band 2 Threshold 0 -> -40 dB step", between ([] (P& p, float v) { p.setThreshold (1, v); }, 0.0f, -40.0f), 0,
          [] (P& p) { p.setRatio (1, 4.0f); } },
        { "Band 2 Ratio 1 -> 8 step", between ([] (P& p, float v) { p.setRatio (1, v); }, 1.0f, 8.0f), 0,
          [] (P& p) { p.setThreshold (1, -40.0f); } },
    };
    return all;
}

struct ClickCase
{
    size_t change;
    int block;
};

class AutomationClicks : public ::testing::TestWithParam<ClickCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI init;
};

// A 20 ms linear move of 12 dB scores about -64 dB here; a step about 0 dB.
TEST_P (AutomationClicks, NothingAbove2kHz)
{
    const auto& change = changes()[GetParam().change];
    double worst = -300.0;
    for (int offset : { 0, 61, 113 }) // where in the tone's cycle the change lands
        worst = std::max (worst, run (change, GetParam().block, offset));
    std::printf ("%-42s block %4d: %6.1f dB\n", change.name, GetParam().block, worst);
    EXPECT_LT (worst, -50.0) << change.name;
}

std::vector<ClickCase> allCases()
{
    std::vector<ClickCase> cases;
    for (size_t c = 0; c < changes().size(); ++c)
        for (int block : { 1, 37, 512, 4096 })
            cases.push_back ({ c, block });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Changes, AutomationClicks, ::testing::ValuesIn (allCases()),
    [] (const ::testing::TestParamInfo<ClickCase>& c) {
        return "change" + std::to_string (c.param.change) + "_block" + std::to_string (c.param.block);
    });

} // namespace

namespace
{
struct Ordering : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI init;
};

// Peak of a tone through band 2 soloed, after the filters settle.
double soloBand2Peak (float c1, float c2, double hz)
{
    Tarvex_mbcAudioProcessor p;
    for (int b = 0; b < 4; ++b)
        p.setRatio (b, 1.0f);
    p.setCrossover (0, c1);
    p.setCrossover (1, c2);
    p.setSolo (1, true);
    p.prepareToPlay (kRate, 512);
    juce::AudioBuffer<float> io (2, 24064);
    for (int i = 0; i < io.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            io.setSample (c, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / kRate));
    juce::MidiBuffer midi;
    for (int start = 0; start < io.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), 2, start, juce::jmin (512, io.getNumSamples() - start));
        p.processBlock (view, midi);
    }
    return io.getMagnitude (0, 12000, 12000); // after 0.25 s
}

// Crossovers a host puts out of order still split the bands in frequency
// order, and the parameters keep what the host sent.
TEST_F (Ordering, CrossoversOutOfOrderStillSplitInOrder)
{
    for (auto [c1, c2] : { std::pair { 300.0f, 5000.0f }, std::pair { 5000.0f, 300.0f } })
    {
        EXPECT_GT (soloBand2Peak (c1, c2, 1200.0), 0.85) << c1 << " " << c2;  // between them: band 2
        EXPECT_LT (soloBand2Peak (c1, c2, 20.0), 0.05) << c1 << " " << c2;    // far below: not band 2
        EXPECT_LT (soloBand2Peak (c1, c2, 20000.0), 0.1) << c1 << " " << c2;  // far above: not band 2
    }
    Tarvex_mbcAudioProcessor p;
    p.setCrossover (0, 4000.0f);
    EXPECT_FLOAT_EQ (p.getCrossover (0), 4000.0f);
}

// Settings that arrive after a prepare and before the first block apply at
// once: a session restored before playback renders as if set from the start.
TEST_F (Ordering, SettingsBeforeTheFirstBlockApplyAtOnce)
{
    auto render = [] (bool setBeforePrepare) {
        Tarvex_mbcAudioProcessor p;
        auto settings = [&p] {
            p.setOutputGain (9.0f);
            p.setSolo (2, true);
            p.setNumBands (3);
            p.setCrossover (0, 700.0f);
        };
        if (setBeforePrepare)
            settings();
        p.prepareToPlay (kRate, 256);
        if (! setBeforePrepare)
            settings();
        auto io = lowTone (0);
        juce::MidiBuffer midi;
        for (int start = 0; start < 4096; start += 256)
        {
            juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), 2, start, 256);
            p.processBlock (view, midi);
        }
        return io;
    };
    const auto a = render (true);
    const auto b = render (false);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}
} // namespace
