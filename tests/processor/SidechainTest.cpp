// The key (sidechain) input through the processor as a host drives it: the
// key's channels follow the audio's in the buffer, each band's detector hears
// that band of the key when "UseSidechain" is on, the key is never heard, and
// with the switch on but no key bus the detectors hear silence.
#include "TestSupport.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
using S = juce::AudioChannelSet;
constexpr double rate = 48000.0;
constexpr int length = 48000;
// One tone in each band, far from the crossovers (200, 2000, 10000 Hz): their
// second-order slopes keep a -6 dBFS key tone in band 2 below -20 dB in the
// other bands' detectors. Each a whole number of cycles in the last half second.
constexpr double bandTones[4] = { 62.0, 632.0, 4472.0, 15000.0 };

juce::AudioBuffer<float> tones (int channels, std::initializer_list<std::pair<double, float>> parts)
{
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            for (auto [hz, amplitude] : parts)
                b.addSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + 0.3 * c));
    return b;
}

juce::AudioBuffer<float> audioInEveryBand (int channels, float amplitude)
{
    return tones (channels, { { bandTones[0], amplitude }, { bandTones[1], amplitude },
                              { bandTones[2], amplitude }, { bandTones[3], amplitude } });
}

// Level of one frequency in channel 0 over the last half second, dB.
double toneDb (const juce::AudioBuffer<float>& b, double hz)
{
    std::complex<double> sum;
    const int from = length / 2;
    for (int i = from; i < length; ++i)
        sum += (double) b.getSample (0, i) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz * i / rate);
    return 20.0 * std::log10 (2.0 * std::abs (sum) / (length - from) + 1e-30);
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float d = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max (d, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return d;
}

// A processor with the given main and key layouts, every band at threshold
// -20 dB, ratio 4, attack 1 ms; `solo` (0-3) hears one band alone.
struct Keyed
{
    Tarvex_mbcAudioProcessor p;

    Keyed (S main, S key, bool useSidechain, int solo = -1, float ratio = 4.0f)
    {
        auto layout = p.getBusesLayout();
        layout.inputBuses.getReference (0) = main;
        layout.outputBuses.getReference (0) = main;
        layout.inputBuses.getReference (1) = key;
        EXPECT_TRUE (p.setBusesLayout (layout)) << main.getDescription() << " + key " << key.getDescription();
        for (int b = 0; b < 4; ++b)
        {
            p.setThreshold (b, -20.0f);
            p.setRatio (b, ratio);
            p.setAttack (b, 1.0f);
            p.setRelease (b, 50.0f);
            p.setSolo (b, b == solo);
        }
        p.setUseSidechain (useSidechain);
    }

    // The audio through the processor in host blocks of `hostBlock` after an
    // announced `announced`, the key's channels (if any) behind the audio's.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& audio, const juce::AudioBuffer<float>* key,
                                  int announced = 512, int hostBlock = 512)
    {
        const int numAudio = audio.getNumChannels(), numKey = key != nullptr ? key->getNumChannels() : 0;
        juce::AudioBuffer<float> all (numAudio + numKey, length);
        for (int c = 0; c < numAudio; ++c)
            all.copyFrom (c, 0, audio, c, 0, length);
        for (int c = 0; c < numKey; ++c)
            all.copyFrom (numAudio + c, 0, *key, c, 0, length);

        p.prepareToPlay (rate, announced);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += hostBlock)
        {
            juce::AudioBuffer<float> view (all.getArrayOfWritePointers(), all.getNumChannels(), start,
                                           juce::jmin (hostBlock, length - start));
            p.processBlock (view, midi);
        }
        juce::AudioBuffer<float> out (numAudio, length);
        for (int c = 0; c < numAudio; ++c)
            out.copyFrom (c, 0, all, c, 0, length);
        return out;
    }
};

struct SidechainTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI init;
};
} // namespace

TEST_F (SidechainTest, AKeyToneInBandTwoDucksBandTwoOnlyForEveryLayout)
{
    // Audio at -30 dBFS per band stays below the -20 dB thresholds. Each band
    // is heard alone (solo): with a -6 dBFS key tone in band 2, bands 1, 3 and
    // 4 come out sample for sample as without the key, and band 2 drops as
    // much as the key tone itself drops when it is the audio.
    const auto key = tones (2, { { bandTones[1], 0.5f } });
    const auto keyOut = Keyed (S::stereo(), S::disabled(), false, 1).run (key, nullptr);
    const auto keyUnity = Keyed (S::stereo(), S::disabled(), false, 1, 1.0f).run (key, nullptr);
    const auto selfReduction = toneDb (keyOut, bandTones[1]) - toneDb (keyUnity, bandTones[1]);
    ASSERT_LT (selfReduction, -5.0) << "the key tone compresses its band";

    struct Case { S main, key; };
    const Case cases[] = { { S::stereo(), S::stereo() }, { S::stereo(), S::mono() },
                           { S::mono(), S::stereo() }, { S::mono(), S::mono() } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.main.getDescription() + " + key " + c.key.getDescription());
        const auto audio = audioInEveryBand (c.main.size(), 0.0316f);
        const auto keyHere = tones (c.key.size(), { { bandTones[1], 0.5f } });
        for (int b = 0; b < 4; ++b)
        {
            SCOPED_TRACE ("band " + juce::String (b + 1));
            const auto off = Keyed (c.main, c.key, false, b).run (audio, &keyHere);
            Keyed keyed (c.main, c.key, true, b);
            const auto on = keyed.run (audio, &keyHere);
            EXPECT_EQ (keyed.p.getKeyInput(), Tarvex_mbcAudioProcessor::KeyInput::connected);
            const auto unity = Keyed (c.main, c.key, false, b, 1.0f).run (audio, &keyHere);
            EXPECT_EQ (maxDifference (off, unity), 0.0f) << "without the key nothing crosses a threshold";
            if (b == 1)
                EXPECT_NEAR (toneDb (on, bandTones[b]) - toneDb (off, bandTones[b]), selfReduction, 0.1);
            else
                EXPECT_EQ (maxDifference (on, off), 0.0f);
        }
    }
}

TEST_F (SidechainTest, KeyChannelsAreNeitherAudioNorHeardWithTheSwitchOff)
{
    // Loud audio that compresses, a loud key that would compress it further:
    // with the switch off the output is exactly that of a processor without a key bus.
    for (auto main : { S::mono(), S::stereo() })
    {
        SCOPED_TRACE (main.getDescription());
        const auto audio = audioInEveryBand (main.size(), 0.25f);
        const auto key = tones (2, { { bandTones[0], 0.9f }, { bandTones[2], 0.9f } });
        const auto withKey = Keyed (main, S::stereo(), false).run (audio, &key);
        const auto without = Keyed (main, S::disabled(), false).run (audio, nullptr);
        EXPECT_EQ (maxDifference (withKey, without), 0.0f);
        EXPECT_LT (toneDb (without, bandTones[0]), 20.0 * std::log10 (0.25) - 3.0) << "the audio itself is compressed";
    }
}

TEST_F (SidechainTest, SwitchOnWithoutAKeyBusHearsSilence)
{
    // Silence never crosses a threshold: the bands pass at unity, as with ratio 1.
    const auto audio = audioInEveryBand (2, 0.25f);
    Keyed keyless (S::stereo(), S::disabled(), true);
    const auto on = keyless.run (audio, nullptr);
    EXPECT_EQ (keyless.p.getKeyInput(), Tarvex_mbcAudioProcessor::KeyInput::absent);
    const auto unity = Keyed (S::stereo(), S::disabled(), false, -1, 1.0f).run (audio, nullptr);
    EXPECT_LT (maxDifference (on, unity), 1.0e-6f);

    Keyed off (S::stereo(), S::disabled(), false);
    const auto compressed = off.run (audio, nullptr);
    EXPECT_EQ (off.p.getKeyInput(), Tarvex_mbcAudioProcessor::KeyInput::off);
    EXPECT_GT (maxDifference (compressed, unity), 0.05f) << "with the switch off the audio compresses itself";
}

TEST_F (SidechainTest, AKeyEqualToTheAudioCompressesLikeTheAudioAtAnyHostBlockSize)
{
    // Blocks longer than announced are run in pieces: the key must move with
    // the audio piece by piece.
    const auto audio = audioInEveryBand (2, 0.25f);
    struct Case { int announced, hostBlock; };
    for (const auto& c : { Case { 256, 256 }, Case { 256, 3000 }, Case { 512, 100 }, Case { 64, 1 } })
    {
        SCOPED_TRACE (juce::String (c.hostBlock) + " after " + juce::String (c.announced));
        const auto self = Keyed (S::stereo(), S::stereo(), false).run (audio, nullptr, c.announced, c.hostBlock);
        const auto keyed = Keyed (S::stereo(), S::stereo(), true).run (audio, &audio, c.announced, c.hostBlock);
        EXPECT_LT (maxDifference (keyed, self), 1.0e-6f);
    }
}

TEST_F (SidechainTest, TheSwitchIsTheUseSidechainParameterAndAnnouncesItself)
{
    Tarvex_mbcAudioProcessor p;
    ActionRecorder recorder;
    p.getActionBroadcaster()->addActionListener (&recorder);

    auto* parameter = p.getValueTreeState().getParameter ("UseSidechain");
    ASSERT_NE (parameter, nullptr);
    EXPECT_FALSE (p.getUseSidechain());
    p.setUseSidechain (true);
    EXPECT_TRUE (p.getUseSidechain());
    EXPECT_EQ (parameter->getValue(), 1.0f);
    runMessageLoop (100);
    parameter->setValueNotifyingHost (0.0f); // a host's automation
    EXPECT_FALSE (p.getUseSidechain());
    runMessageLoop (100);
    p.getActionBroadcaster()->removeActionListener (&recorder);

    // The setter's word, then the change callback's for each change.
    EXPECT_EQ (recorder.without ("Monitoring"), juce::StringArray ({ "UseSidechain", "UseSidechain", "UseSidechain" }));
}
