// The processor's audio side: layouts, blocks of every length, sample rates,
// pass-through without an engine, and meter hand-off to the message thread.
#include "TestSupport.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Each channel is shifted by c radians, so channels differ: with the defaults, channel 1 starts at
// 0.5 * sin(1) ≈ 0.42.
juce::AudioBuffer<float> tone (int channels, int n, double rate, float amplitude = 0.5f, double hz = 1000.0)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + c));
    return b;
}

// Runs `input` through a fresh processor that was told `announced`, in host
// blocks of `hostBlock`; with `splitByHand` each host block is handed over as
// announced-size pieces instead.
juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int announced, int hostBlock, bool splitByHand = false)
{
    // Band index 1 gets a low threshold and attack 1, so a 0.5-peak tone is compressed and the
    // output differs from the input.
    Tarvex_mbcAudioProcessor p;
    p.setThreshold (1, -40.0f);
    p.setAttack (1, 1.0f);
    p.prepareToPlay (48000.0, announced);
    // Processed in place: out starts as a copy of input.
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    auto process = [&] (int start, int n) {
        // The view aliases out's channels from start for n samples, so processBlock writes
        // straight into out.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock (view, midi);
    };
    for (int start = 0; start < out.getNumSamples(); start += hostBlock)
    {
        // The last host block may be short: 48000 samples in 4096-sample blocks leaves 2944.
        const int n = juce::jmin (hostBlock, out.getNumSamples() - start);
        if (! splitByHand)
            process (start, n);
        else
            for (int piece = 0; piece < n; piece += announced)
                process (start + piece, juce::jmin (announced, n - piece));
    }
    return out;
}

// Largest absolute per-sample gap over a's channels and samples; b must be at least as large.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float d = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max (d, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return d;
}

struct AudioPathTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI init;
};
} // namespace

TEST_F (AudioPathTest, BusLayouts)
{
    Tarvex_mbcAudioProcessor p;
    using S = juce::AudioChannelSet;
    // Main input and output layouts: only matching mono or stereo pairs are accepted.
    struct Case { S in, out; bool ok; };
    const Case cases[] = { { S::mono(), S::mono(), true }, { S::stereo(), S::stereo(), true },
                           { S::mono(), S::stereo(), false }, { S::stereo(), S::mono(), false },
                           { S::create5point1(), S::create5point1(), false }, { S::disabled(), S::stereo(), false } };
    // The key (sidechain) bus: absent, mono or stereo with any main layout; nothing wider.
    struct Key { S set; bool ok; };
    const Key keys[] = { { S::disabled(), true }, { S::mono(), true }, { S::stereo(), true },
                         { S::createLCR(), false }, { S::create5point1(), false } };
    // Every main case with every key case; a layout is supported only when both halves are.
    for (const auto& c : cases)
        for (const auto& k : keys)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (c.in);
            layout.inputBuses.add (k.set);
            layout.outputBuses.add (c.out);
            EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok && k.ok)
                << c.in.getDescription() << " + key " << k.set.getDescription() << " -> " << c.out.getDescription();
        }
    // The processor always has two input buses: main and key.
    ASSERT_EQ (p.getBusCount (true), 2);
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled()) << "hosts enable the key bus when they have a key";
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), S::stereo());
    EXPECT_EQ (p.getName(), "Halvorine MBC");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
}

TEST_F (AudioPathTest, OversizedHostBlocksEqualAnnouncedSizeBlocks)
{
    const auto input = tone (2, 48000, 48000.0);
    struct Case { int announced, hostBlock; };
    // 4096/512 and 3000/100 divide evenly; 5000/2048, 1025/64 and 1500/1024 do not.
    for (auto c : { Case { 512, 4096 }, Case { 100, 3000 }, Case { 2048, 5000 }, Case { 64, 1025 }, Case { 1024, 1500 } })
    {
        SCOPED_TRACE (juce::String (c.announced) + " announced, host sends " + juce::String (c.hostBlock));
        const auto oversized = run (input, c.announced, c.hostBlock);
        // An oversized block must give exactly the same samples as the same block handed over in
        // announced-size pieces.
        EXPECT_EQ (maxDifference (oversized, run (input, c.announced, c.hostBlock, true)), 0.0f);
        // Only when the host block is a multiple of the announced size do fixed announced-size
        // blocks cut the stream at the same points: 4096 is 8 × 512, but 5000 is not a multiple of
        // 2048.
        if (c.hostBlock % c.announced == 0)
        {
            EXPECT_EQ (maxDifference (oversized, run (input, c.announced, c.announced)), 0.0f);
        }
        EXPECT_GT (maxDifference (oversized, input), 0.01f); // and it was compressed at all
    }
}

// One notice per tick however many frames came (listeners read the snapshot
// as it is when the notice arrives): a notice per frame, hundreds a tick at
// small blocks, flooded a soak host's message queue faster than JUCE's queue
// drains it, until its message thread never came back.
TEST_F (AudioPathTest, TenFramesBetweenTicksGiveOneMonitoringMessageAndTheLastSnapshot)
{
    Tarvex_mbcAudioProcessor p;
    // The recorder collects the broadcaster's action messages into words.
    ActionRecorder recorder;
    p.getActionBroadcaster()->addActionListener (&recorder);
    p.stopMessageTicks(); // drained by hand below
    p.prepareToPlay (44100.0, 256);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> last;
    // Amplitudes rise from 0.05 to 0.5, so the last frame differs from every earlier one.
    for (int k = 0; k < 10; ++k)
    {
        auto b = tone (2, 256, 44100.0, 0.05f * (float) (k + 1));
        p.processBlock (b, midi);
        last = b;
    }
    // One tick after ten frames; the message loop then runs so the asynchronous notice is
    // delivered.
    p.timerCallback();
    runMessageLoop (50);
    EXPECT_EQ (recorder.words, juce::StringArray ("Monitoring"));
    EXPECT_EQ (p.getMeterSampleRate(), 44100);
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        peak = std::max (peak, last.getMagnitude (c, 0, 256));
    // The meter holds the last block's peak in dB: a peak of 0.5 reads about -6.02.
    EXPECT_NEAR (p.getOutputLevelMeter(), 20.0f * std::log10 (peak), 0.01f);

    // The history ends with the last block's output, within the 16-bit resolution.
    juce::Array<juce::Array<float>> h;
    // Two channels of history, 4096 samples each; the final 256 hold the last block.
    p.copyAudioHistory (h);
    ASSERT_EQ (h.size(), 2);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (h[1][4096 - 256 + i], last.getSample (1, i), peak / 32767.0f * 1.01f);
    p.getActionBroadcaster()->removeActionListener (&recorder);
}

TEST_F (AudioPathTest, PrepareKeepsTheLargestBlockAndTakesTheRate)
{
    Tarvex_mbcAudioProcessor p;
    // Before any prepare, maxBlock defaults to 1024.
    EXPECT_EQ (p.getEngineParams().maxBlock, 1024);
    // The second prepare announces 256 but maxBlock keeps 4096, while the rate follows the latest
    // call, 96000.
    p.prepareToPlay (44100.9, 4096);
    p.prepareToPlay (96000.0, 256);
    EXPECT_EQ (p.getEngineParams().maxBlock, 4096);
    EXPECT_EQ (p.getEngineParams().sampleRate, 96000);
    EXPECT_EQ (p.getEngineParams().metering, 1);
    EXPECT_EQ (p.getEngineParams().limit, 0);
    EXPECT_EQ (p.getEngineParams().useExternalLevel, 0);
}

TEST_F (AudioPathTest, EveryBlockLengthAndRateStaysFinite)
{
    // From 8 kHz to 768 kHz, each in mono and stereo.
    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 768000.0 })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (channels) + " ch");
            Tarvex_mbcAudioProcessor p;
            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.inputBuses.add (juce::AudioChannelSet::disabled()); // no key
            layout.outputBuses.add (set);
            ASSERT_TRUE (p.setBusesLayout (layout));
            // Crossovers pushed to 10 Hz and 18 kHz; at 8 kHz the upper one lies above Nyquist (4
            // kHz).
            p.setCrossover (0, 10.0f);
            p.setCrossover (2, 18000.0f);
            p.prepareToPlay (rate, 512);
            juce::MidiBuffer midi;
            float peak = 0.0f;
            // Lengths include 0 and 1, and 2000, which is above the announced 512.
            for (int n : { 0, 1, 7, 512, 2000, 1 })
            {
                auto b = tone (channels, n, rate, 0.9f);
                p.processBlock (b, midi);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        ASSERT_TRUE (std::isfinite (b.getSample (c, i)));
                        peak = std::max (peak, std::abs (b.getSample (c, i)));
                    }
            }
            // A 0.9-peak input must stay bounded, not just finite.
            EXPECT_LT (peak, 4.0f);
        }
}

TEST_F (AudioPathTest, NonFiniteHostValuesNeverReachTheEngine)
{
    Tarvex_mbcAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    // setValue sets NaN on every parameter without notifying the host.
    for (auto* param : p.getParameters())
        param->setValue (std::numeric_limits<float>::quiet_NaN());
    auto b = tone (2, 256, 48000.0);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    const auto& e = p.getEngineParams();
    // Reads the engine parameter struct as floats by slot; the loop checks slots 9–13, 16–20,
    // 23–27, 30–34 and 37–39.
    const float* slots = reinterpret_cast<const float*> (&e);
    for (int s : { 4, 5, 6 })
        EXPECT_TRUE (std::isfinite (slots[s])) << s;
    for (int s = 9; s < 40; ++s)
        if ((s - 9) % 7 < 5 || s >= 37)
        {
            EXPECT_TRUE (std::isfinite (slots[s])) << s;
        }
    EXPECT_GE (e.numBands, 1);
    EXPECT_LE (e.numBands, 4);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (b.getSample (c, i)));
}

TEST_F (AudioPathTest, WithoutAnEngineAudioPassesThrough)
{
    // A null constructor argument leaves the processor without an engine.
    Tarvex_mbcAudioProcessor p (nullptr);
    EXPECT_FALSE (p.hasEngine());
    p.prepareToPlay (48000.0, 512);
    const auto input = tone (2, 512, 48000.0);
    auto b = input;
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    EXPECT_EQ (maxDifference (b, input), 0.0f);
    // With no engine, setters, the state round trip and the timer must all still run; the meter
    // rate stays 0.
    p.setThreshold (0, -60.0f);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    p.timerCallback();
    EXPECT_EQ (p.getMeterSampleRate(), 0);
}

TEST_F (AudioPathTest, ExtraOutputChannelsAreCleared)
{
    Tarvex_mbcAudioProcessor p;
    // Mono in and out with the key bus disabled.
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.inputBuses.add (juce::AudioChannelSet::disabled());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (mono));
    p.prepareToPlay (48000.0, 64);
    auto b = tone (2, 64, 48000.0); // a host handing more channels than the layout has
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    // Channel 1 lies beyond the mono layout and must come out zeroed.
    EXPECT_EQ (b.getMagnitude (1, 0, 64), 0.0f);
}
