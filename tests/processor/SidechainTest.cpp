// The key (sidechain) input through the processor as a host drives it: the
// key's channels follow the audio's in the buffer, each band's detector hears
// that band of the key when "UseSidechain" is on, the key is never heard, and
// with the switch on but no key bus the detectors hear silence.
#include "TestSupport.h"
#include "processor/PluginProcessor.h"
#include "processor/StandaloneInputs.h"

#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>
#include <complex>
#include <vector>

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
        configure (p, useSidechain, solo, ratio);
    }

    static void configure (Tarvex_mbcAudioProcessor& p, bool useSidechain, int solo, float ratio = 4.0f)
    {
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

//==============================================================================
// The Standalone app: JUCE's audio player gives the processor one input bus
// sized to the device's active inputs; those after the audio's are the key.

TEST (StandaloneInputs, TheDevicesInputsSplitIntoAudioThenKey)
{
    struct Case { int ins, outs; bool supported; int audio, key; };
    const Case cases[] = {
        { 2, 2, true, 2, 0 }, { 3, 2, true, 2, 1 }, { 4, 2, true, 2, 2 }, { 5, 2, false, 2, 2 },
        { 1, 2, false, 1, 0 }, { 0, 2, false, 0, 0 }, { 1, 1, true, 1, 0 }, { 2, 1, true, 1, 1 },
        { 3, 1, true, 1, 2 },  { 4, 1, false, 1, 2 }, { 6, 6, false, 6, 0 }, { 2, 0, false, 0, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ins) + " in, " + juce::String (c.outs) + " out");
        EXPECT_EQ (StandaloneInputs::supports (c.ins, c.outs), c.supported);
        EXPECT_EQ (StandaloneInputs::audioChannels (c.ins, c.outs), c.audio);
        EXPECT_EQ (StandaloneInputs::keyChannels (c.ins, c.outs), c.key);
    }
}

namespace
{
// Constructs processors as the Standalone wrapper does while alive.
struct AsStandalone
{
    juce::AudioProcessor::WrapperType before = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    AsStandalone() { juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone; }
    ~AsStandalone() { juce::PluginHostType::jucePlugInClientCurrentWrapperType = before; }
};

// Just enough of an audio device for JUCE's player to prepare from.
struct FakeDevice : juce::AudioIODevice
{
    int ins, outs;
    FakeDevice (int i, int o) : AudioIODevice ("fake", "fake"), ins (i), outs (o) {}
    static juce::BigInteger first (int n) { juce::BigInteger b; b.setRange (0, n, true); return b; }
    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return first (outs); }
    juce::BigInteger getActiveInputChannels() const override { return first (ins); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

// `inputs` through a Standalone processor as the app plays it: JUCE's player
// on a device with that many inputs and `outs` outputs, 512-sample callbacks.
juce::AudioBuffer<float> playStandalone (Tarvex_mbcAudioProcessor& p, const juce::AudioBuffer<float>& inputs, int outs)
{
    FakeDevice device (inputs.getNumChannels(), outs);
    juce::AudioProcessorPlayer player;
    player.audioDeviceAboutToStart (&device);
    player.setProcessor (&p);
    juce::AudioBuffer<float> out (outs, length);
    for (int start = 0; start < length; start += 512)
    {
        const int n = juce::jmin (512, length - start);
        std::vector<const float*> in;
        for (int c = 0; c < inputs.getNumChannels(); ++c)
            in.push_back (inputs.getReadPointer (c, start));
        std::vector<float*> o;
        for (int c = 0; c < outs; ++c)
            o.push_back (out.getWritePointer (c, start));
        player.audioDeviceIOCallbackWithContext (in.data(), (int) in.size(), o.data(), outs, n, {});
    }
    player.setProcessor (nullptr);
    player.audioDeviceStopped();
    return out;
}

juce::AudioBuffer<float> channelsOf (std::initializer_list<const juce::AudioBuffer<float>*> parts)
{
    int n = 0;
    for (auto* b : parts)
        n += b->getNumChannels();
    juce::AudioBuffer<float> all (n, length);
    int c = 0;
    for (auto* b : parts)
        for (int k = 0; k < b->getNumChannels(); ++k)
            all.copyFrom (c++, 0, *b, k, 0, length);
    return all;
}
} // namespace

TEST_F (SidechainTest, TheStandaloneOffersFourInputsAndOpensTwo)
{
    AsStandalone standalone;
    Tarvex_mbcAudioProcessor p;
    EXPECT_EQ (p.getBusCount (true), 1);
    ASSERT_NE (p.getBus (true, 0), nullptr);
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout().size(), 4) << "what the app's audio settings offer";
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2) << "what the app opens until more are picked";
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

TEST_F (SidechainTest, TheStandalonesThirdAndFourthInputsAreTheKey)
{
    // Through JUCE's player, as the app runs: the same samples as a plug-in
    // given the same audio and key on its key bus.
    const auto audio = audioInEveryBand (2, 0.0316f);
    const auto keyStereo = tones (2, { { bandTones[1], 0.5f } });
    const auto keyMono = tones (1, { { bandTones[1], 0.5f } });
    const auto mic = audioInEveryBand (1, 0.25f);

    struct Case { const char* what; juce::AudioBuffer<float> deviceInputs; S pluginMain, pluginKey; juce::AudioBuffer<float> pluginAudio;
                  const juce::AudioBuffer<float>* pluginKeyAudio; Tarvex_mbcAudioProcessor::KeyInput heard; };
    const Case cases[] = {
        { "four inputs: a stereo key", channelsOf ({ &audio, &keyStereo }), S::stereo(), S::stereo(), audio, &keyStereo,
          Tarvex_mbcAudioProcessor::KeyInput::connected },
        { "three inputs: a mono key", channelsOf ({ &audio, &keyMono }), S::stereo(), S::mono(), audio, &keyMono,
          Tarvex_mbcAudioProcessor::KeyInput::connected },
        { "two inputs: no key, silence", audio, S::stereo(), S::disabled(), audio, nullptr, Tarvex_mbcAudioProcessor::KeyInput::absent },
        { "one input: the mic on both channels, no key", mic, S::stereo(), S::disabled(), channelsOf ({ &mic, &mic }), nullptr,
          Tarvex_mbcAudioProcessor::KeyInput::absent },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (int b : { 1, 2 })
        {
            SCOPED_TRACE ("band " + juce::String (b + 1) + " alone");
            const auto plugin = Keyed (c.pluginMain, c.pluginKey, true, b).run (c.pluginAudio, c.pluginKeyAudio);
            juce::AudioBuffer<float> app;
            Tarvex_mbcAudioProcessor::KeyInput heard;
            {
                AsStandalone standalone;
                Tarvex_mbcAudioProcessor p;
                Keyed::configure (p, true, b);
                app = playStandalone (p, c.deviceInputs, 2);
                heard = p.getKeyInput();
            }
            EXPECT_EQ (maxDifference (app, plugin), 0.0f);
            EXPECT_EQ (heard, c.heard);
        }
    }
    // And the key does duck band 2 there (a fault in both would pass above).
    const auto off = Keyed (S::stereo(), S::stereo(), false, 1).run (audio, &keyStereo);
    const auto on = Keyed (S::stereo(), S::stereo(), true, 1).run (audio, &keyStereo);
    EXPECT_LT (toneDb (on, bandTones[1]) - toneDb (off, bandTones[1]), -5.0);
}
