// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting, as
// a host would: parameters and names, compression of a steady tone, a
// parameter set through the host, and a state round trip.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

namespace
{
struct Format
{
    const char* name;
    std::function<juce::AudioPluginFormat*()> make;
    juce::String identifier; // bundle path (VST3) or URI (LV2)
    juce::String searchPath; // folder to scan first (LV2)
};

std::vector<Format> formats()
{
    return {
        { "VST3", [] { return new juce::VST3PluginFormat(); }, MBC_VST3_BUNDLE, {} },
        { "LV2", [] { return new juce::LV2PluginFormat(); }, MBC_LV2_URI, juce::File (MBC_LV2_BUNDLE).getParentDirectory().getFullPathName() },
    };
}

struct PluginHostTest : ::testing::TestWithParam<int>
{
    juce::ScopedJuceInitialiser_GUI init;
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;

    void SetUp() override
    {
        const auto f = formats()[(size_t) GetParam()];
        format.reset (f.make());
        if (f.searchPath.isNotEmpty())
            format->searchPathsForPlugins (juce::FileSearchPath (f.searchPath), false, false);
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, f.identifier);
        ASSERT_EQ (types.size(), 1) << f.identifier;
        EXPECT_EQ (types[0]->name, "Halvorine MBC");
        juce::String error;
        plugin = format->createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
    }

    juce::AudioProcessorParameter* param (const juce::String& name)
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    // One block of silence: an LV2 plug-in takes in host changes during run().
    void runOneBlock()
    {
        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (block, midi);
    }

    // The host's state with Band 3 Gain at 12 dB, the plug-in playing.
    juce::MemoryBlock stateWithBand3GainRaised()
    {
        plugin->setPlayConfigDetails (2, 2, 48000.0, 64);
        plugin->prepareToPlay (48000.0, 64);
        param ("Band 3 Gain")->setValueNotifyingHost (0.75f);
        runOneBlock();
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        return saved;
    }

    // Loads a state into the plug-in with Band 3 Gain at 0 dB; true if the gain
    // is 12 dB afterwards (the state was taken), false if it stayed.
    bool loadsRaisedGain (const void* state, size_t size)
    {
        auto* gain = param ("Band 3 Gain");
        gain->setValueNotifyingHost (0.5f);
        runOneBlock();
        plugin->setStateInformation (state, (int) size);
        runOneBlock();
        return std::abs (gain->getValue() - 0.75f) < 1e-4f;
    }

    // A .vstpreset, loaded as a VST3 host loads one; false if it was not taken.
    bool loadVst3Preset (const juce::MemoryBlock& preset)
    {
        struct PresetLoader : juce::ExtensionsVisitor
        {
            explicit PresetLoader (const juce::MemoryBlock& p) : preset (p) {}
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (preset); }
            const juce::MemoryBlock& preset;
            bool loaded = false;
        } loader { preset };
        plugin->getExtensions (loader);
        return loader.loaded;
    }
};

juce::StringArray expectedNames()
{
    juce::StringArray names;
    for (int b = 1; b <= 4; ++b)
        for (auto field : { "Threshold", "Ratio", "Gain", "Attack", "Release", "Solo", "Bypass" })
            names.add ("Band " + juce::String (b) + " " + field);
    names.addArray ({ "Input Gain", "Output Gain", "# of Bands", "Effect Amount", "Crossover 1", "Crossover 2", "Crossover 3" });
    names.add ("Sidechain"); // appended after the first 35
    return names;
}
} // namespace

TEST_P (PluginHostTest, ExposesThirtySixNamedParameters)
{
    juce::StringArray names;
    for (auto* p : plugin->getParameters())
        if (p->getName (100) != "Bypass") // a VST3 host adds its own bypass
            names.add (p->getName (100));
    // VST3 keeps the plug-in's order and texts; JUCE's LV2 host lists patch
    // parameters in the order lilv returns them and formats numbers itself.
    const bool isVst3 = GetParam() == 0;
    auto expected = expectedNames();
    if (! isVst3)
    {
        names.sort (false);
        expected.sort (false);
    }
    EXPECT_EQ (names.joinIntoString ("|"), expected.joinIntoString ("|"));
    const auto threshold = param ("Band 1 Threshold")->getCurrentValueAsText();
    EXPECT_FLOAT_EQ (threshold.getFloatValue(), -24.0f);
    EXPECT_TRUE (! isVst3 || threshold == "-24.00") << threshold;
    EXPECT_EQ (param ("# of Bands")->getCurrentValueAsText().getIntValue(), 4);
}

TEST_P (PluginHostTest, SteadyToneAboveThresholdDropsByTheStaticGain)
{
    // One band, threshold -30 dB, ratio 4, 1 ms attack: a -6 dB tone comes out
    // (-6 + 30) * (1 - 1/4) = 18 dB lower.
    // Hosted parameters are not ranged: set them by normalised value.
    param ("# of Bands")->setValueNotifyingHost (0.0f);               // 1 band
    param ("Band 1 Threshold")->setValueNotifyingHost (70.0f / 124.0f); // -30 dB in [-100, 24]
    param ("Band 1 Ratio")->setValueNotifyingHost (3.0f / 19.0f);       // 4 in [1, 20]
    param ("Band 1 Attack")->setValueNotifyingHost (0.0f);              // 1 ms

    plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const float amplitude = 0.5f;
    double phase = 0.0;
    float outPeak = 0.0f;
    for (int k = 0; k < 200; ++k) // about two seconds
    {
        for (int i = 0; i < 512; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, amplitude * (float) std::sin (phase));
        plugin->processBlock (block, midi);
        if (k >= 190)
            outPeak = std::max (outPeak, block.getMagnitude (0, 512));
    }
    const float inDb = 20.0f * std::log10 (amplitude);
    const float expectedDb = inDb - (inDb + 30.0f) * 0.75f;
    EXPECT_NEAR (20.0f * std::log10 (outPeak), expectedDb, 0.3f);
}

TEST_P (PluginHostTest, ParameterSetThroughTheHostIsSeenAndStateRoundTrips)
{
    plugin->setPlayConfigDetails (2, 2, 48000.0, 64);
    plugin->prepareToPlay (48000.0, 64);
    auto* gain = param ("Band 3 Gain");
    auto* solo = param ("Band 2 Solo");
    gain->setValueNotifyingHost (0.75f); // 12 dB in [-24, 24]
    solo->setValueNotifyingHost (1.0f);
    runOneBlock();
    EXPECT_NEAR (gain->getValue(), 0.75f, 1e-4f);
    EXPECT_FLOAT_EQ (gain->getText (gain->getValue(), 100).getFloatValue(), 12.0f);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 10u);

    gain->setValueNotifyingHost (0.5f);
    solo->setValueNotifyingHost (0.0f);
    runOneBlock();
    ASSERT_NEAR (gain->getValue(), 0.5f, 1e-4f);

    plugin->setStateInformation (saved.getData(), (int) saved.getSize());
    runOneBlock();
    EXPECT_NEAR (gain->getValue(), 0.75f, 1e-4f);
    EXPECT_NEAR (solo->getValue(), 1.0f, 1e-4f);
}

// A VST3 state ends with JUCE's private data: its bytes, their count as a
// 64-bit number, then "JUCEPrivateData". A damaged or crafted state whose count
// claims more than the state holds once made the plug-in read before the
// state's start and crash the host; such a state is ignored now.
TEST_P (PluginHostTest, AStateClaimingMorePrivateDataThanItHoldsIsIgnored)
{
    if (juce::String (formats()[(size_t) GetParam()].name) != "VST3")
        GTEST_SKIP() << "JUCE's private data is the VST3 wrapper's";
    const auto saved = stateWithBand3GainRaised();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    auto* component = xml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock blob;
    ASSERT_TRUE (blob.fromBase64Encoding (component->getAllSubText()));
    const juce::String marker ("JUCEPrivateData");
    const auto markerBytes = (size_t) marker.length();
    ASSERT_GT (blob.getSize(), markerBytes + 16);
    ASSERT_EQ (juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + blob.getSize() - markerBytes, (int) markerBytes), marker);
    const auto countAt = blob.getSize() - markerBytes - 8;
    const auto largestValid = (juce::uint64) (blob.getSize() - markerBytes - 16);

    for (const juce::uint64 claimed : { largestValid + 1, (juce::uint64) blob.getSize(), (juce::uint64) 1 << 40, ~(juce::uint64) 0 })
    {
        auto damaged = blob;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (claimed);
        std::memcpy (static_cast<char*> (damaged.getData()) + countAt, &littleEndian, 8);
        component->deleteAllTextElements();
        component->addTextElement (damaged.toBase64Encoding());
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
        EXPECT_FALSE (loadsRaisedGain (state.getData(), state.getSize())) << "claimed " << claimed;
    }
    EXPECT_TRUE (loadsRaisedGain (saved.getData(), saved.getSize())); // an intact state still loads
}

// An LV2 state holds the plug-in's settings as JUCE's base64 text,
// "<size>.<characters>", and JUCE reserves whatever the size says: a damaged
// size once asked for any amount of memory and the host died of it. Such a
// state is refused and the settings stay.
TEST_P (PluginHostTest, AnLv2StateWithADamagedSizeIsRefused)
{
    if (juce::String (formats()[(size_t) GetParam()].name) != "LV2")
        GTEST_SKIP() << "the size prefix is the LV2 wrapper's";
    const auto saved = stateWithBand3GainRaised();
    const auto text = saved.toString();
    const juce::String key ("StateString> \"");
    const auto sizeAt = text.indexOf (key) + key.length();
    const auto dot = text.indexOfChar (sizeAt, '.');
    ASSERT_GT (sizeAt, key.length()) << text;
    ASSERT_TRUE (text.substring (sizeAt, dot).containsOnly ("0123456789")) << text;

    for (const auto* size : { "99999999999", "4000000000", "-1", "" })
    {
        const auto damaged = text.substring (0, sizeAt) + size + text.substring (dot);
        EXPECT_FALSE (loadsRaisedGain (damaged.toRawUTF8(), damaged.getNumBytesAsUTF8())) << "size \"" << size << "\"";
    }
    EXPECT_TRUE (loadsRaisedGain (saved.getData(), saved.getSize())); // an intact state still loads
}

namespace
{
// 32-bit float WAV, written and read by hand: this host links no audio-format code.
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int rate)
{
    juce::MemoryOutputStream out;
    const auto channels = audio.getNumChannels(), frames = audio.getNumSamples();
    const auto dataBytes = (juce::uint32) (channels * frames * 4);
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (3); // IEEE float
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * channels * 4);
    out.writeShort ((short) (channels * 4));
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.writeFloat (audio.getSample (c, i));
    file.replaceWithData (out.getData(), out.getDataSize());
}

juce::AudioBuffer<float> readFloatWav (const juce::File& file, int channels)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t pos = 12; pos + 8 <= bytes.getSize();)
    {
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (data + pos + 4);
        if (std::memcmp (data + pos, "data", 4) == 0)
        {
            const auto frames = (int) (std::min (size, bytes.getSize() - pos - 8) / (size_t) (4 * channels));
            juce::AudioBuffer<float> audio (channels, frames);
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    float v;
                    std::memcpy (&v, data + pos + 8 + (size_t) (4 * (i * channels + c)), 4);
                    audio.setSample (c, i, v);
                }
            return audio;
        }
        pos += 8 + size + (size & 1);
    }
    return {};
}
} // namespace

namespace
{
// What a user finds of the plug-in's settings in a host's saved session: the
// VST3 component state (base64 inside JUCE's host state) or the LV2 state's
// string property (JUCE's base64 in the Turtle text).
juce::String settingsTextOfHostState (int format, const juce::MemoryBlock& hostState)
{
    if (format == 0)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        const auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        return component != nullptr ? component->getAllSubText().trim() : juce::String();
    }
    const auto turtle = hostState.toString();
    const auto key = turtle.indexOf ("StateString");
    const auto open = key < 0 ? -1 : turtle.indexOfChar (key, '"');
    const auto close = open < 0 ? -1 : turtle.indexOfChar (open + 1, '"');
    return close < 0 ? juce::String() : turtle.substring (open + 1, close);
}
} // namespace

// The built plug-in in a host and mbc-render give the same samples, both for
// a factory program (VST3 hosts get it as a .vstpreset, LV2 hosts as a preset
// of the bundle) and for the state the host saves after edits on top of it.
TEST_P (PluginHostTest, ProgramAndSavedStateRenderLikeMbcRender)
{
    constexpr int rate = 48000, block = 512, program = 3;
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("mbc-host-render-" + juce::String (juce::Random::getSystemRandom().nextInt64()), "");
    ASSERT_TRUE (dir.createDirectory());

    juce::AudioBuffer<float> input (2, rate * 2 + 123);
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
        {
            const auto t = (double) i / rate;
            const auto loud = (i / (rate / 4)) % 2 == 0 ? 0.8 : 0.1;
            input.setSample (c, i, (float) (loud * (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (90.0 + 30 * c) * t)
                                                    + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 2500.0 * t))));
        }
    writeFloatWav (dir.getChildFile ("in.wav"), input, rate);

    const auto mbcRender = [&] (const juce::String& settings) {
        const auto out = dir.getChildFile ("out.wav");
        out.deleteFile();
        const juce::String command = juce::String ("'") + MBC_RENDER_PATH + "' '" + dir.getChildFile ("in.wav").getFullPathName()
                                     + "' -o '" + out.getFullPathName() + "' --float --block " + juce::String (block) + " "
                                     + settings + " >/dev/null";
        EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
        return readFloatWav (out, 2);
    };
    const auto renderInHost = [&] {
        // Playback starts afresh, as when a host stops and starts again (JUCE's
        // VST3 host skips a prepare that changes nothing while still active).
        plugin->releaseResources();
        plugin->setPlayConfigDetails (2, 2, rate, block);
        plugin->prepareToPlay (rate, block);
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;
        for (int start = 0; start < output.getNumSamples(); start += block)
        {
            const auto count = std::min (block, output.getNumSamples() - start);
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, count);
            plugin->processBlock (view, midi);
        }
        return output;
    };
    const auto expectSameSamples = [&] (const juce::AudioBuffer<float>& host, const juce::AudioBuffer<float>& expected) {
        ASSERT_EQ (expected.getNumSamples(), input.getNumSamples());
        float worst = 0.0f, peak = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < host.getNumSamples(); ++i)
            {
                worst = std::max (worst, std::abs (host.getSample (c, i) - expected.getSample (c, i)));
                peak = std::max (peak, std::abs (expected.getSample (c, i)));
            }
        EXPECT_LE (worst, 1.0e-6f * std::max (1.0f, peak));
    };

    // The factory program.
    if (GetParam() == 0)
    {
        juce::MemoryBlock preset;
        ASSERT_TRUE (juce::File (MBC_VST3_PRESET_DIR).getChildFile ("Master Bus Compression (Squashed).vstpreset").loadFileAsData (preset));
        ASSERT_TRUE (loadVst3Preset (preset));
    }
    else
    {
        ASSERT_EQ (plugin->getNumPrograms(), 22);
        int index = -1;
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            if (plugin->getProgramName (i) == "Master Bus Compression (Squashed)")
                index = i;
        ASSERT_GE (index, 0);
        plugin->setCurrentProgram (index);
    }
    const auto programOutput = mbcRender ("--program " + juce::String (program));
    {
        SCOPED_TRACE ("factory program");
        expectSameSamples (renderInHost(), programOutput);
    }
    EXPECT_GT (std::abs (programOutput.getMagnitude (0, 0, programOutput.getNumSamples()) - input.getMagnitude (0, 0, input.getNumSamples())), 0.01f)
        << "the program changes the signal";

    // Edits in the host on top of it, then the state the host saves.
    for (auto [name, value] : { std::pair { "Band 2 Threshold", 0.55f }, { "Band 1 Ratio", 0.4f },
                                { "Effect Amount", 0.7f }, { "Crossover 2", 0.3f } })
    {
        auto* p = param (name);
        ASSERT_NE (p, nullptr) << name;
        p->setValueNotifyingHost (value);
    }
    runOneBlock();
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    const auto settings = settingsTextOfHostState (GetParam(), hostState);
    ASSERT_TRUE (settings.isNotEmpty()) << hostState.toString().substring (0, 400);
    ASSERT_TRUE (dir.getChildFile ("state.txt").replaceWithText (settings));
    const auto stateOutput = mbcRender ("--state '" + dir.getChildFile ("state.txt").getFullPathName() + "'");
    {
        SCOPED_TRACE ("saved state");
        expectSameSamples (renderInHost(), stateOutput);
    }
    float editsChangedIt = 0.0f;
    for (int i = 0; i < stateOutput.getNumSamples(); ++i)
        editsChangedIt = std::max (editsChangedIt, std::abs (stateOutput.getSample (0, i) - programOutput.getSample (0, i)));
    EXPECT_GT (editsChangedIt, 0.01f) << "the edits are in the saved state";
    dir.deleteRecursively();
}

namespace
{
// Level of one frequency in channel 0 over the last half of `b`, dB.
double toneDb (const juce::AudioBuffer<float>& b, double hz)
{
    std::complex<double> sum;
    const int from = b.getNumSamples() / 2;
    for (int i = from; i < b.getNumSamples(); ++i)
        sum += (double) b.getSample (0, i) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0);
    return 20.0 * std::log10 (2.0 * std::abs (sum) / (b.getNumSamples() - from) + 1e-30);
}
} // namespace

// A host with a key: it finds the key bus off, enables it, and lays the key's
// channels behind the audio's. Each band heard alone (solo), with "Sidechain"
// on and a -6 dBFS key tone in band 2: bands 1, 3 and 4 come out exactly as
// with the switch off (audio at -30 dBFS stays below the -20 dB thresholds),
// band 2 drops as much as the key tone drops when it is the audio itself.
TEST_P (PluginHostTest, AKeyOnTheSidechainBusDucksItsBandLikeMbcRender)
{
    ASSERT_EQ (plugin->getBusCount (true), 2);
    EXPECT_EQ (plugin->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (plugin->getBus (true, 1)->isEnabled()) << "the key bus waits for the host";
    auto layout = plugin->getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    ASSERT_EQ (plugin->getTotalNumInputChannels(), 4);
    auto* sidechain = param ("Sidechain");
    ASSERT_NE (sidechain, nullptr);

    const double bandTones[] = { 62.0, 632.0, 4472.0, 15000.0 }; // far from the crossovers at 200, 2000, 10000 Hz
    const auto tone = [] (double hz, int i) { return (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0); };
    const auto render = [&] (bool useSidechain, int solo, float ratio, bool keyAsAudio) {
        for (int b = 1; b <= 4; ++b)
        {
            param ("Band " + juce::String (b) + " Threshold")->setValueNotifyingHost (80.0f / 124.0f); // -20 dB
            param ("Band " + juce::String (b) + " Ratio")->setValueNotifyingHost ((ratio - 1.0f) / 19.0f);
            param ("Band " + juce::String (b) + " Attack")->setValueNotifyingHost (0.0f); // 1 ms
            param ("Band " + juce::String (b) + " Solo")->setValueNotifyingHost (b == solo + 1 ? 1.0f : 0.0f);
        }
        sidechain->setValueNotifyingHost (useSidechain ? 1.0f : 0.0f);
        plugin->releaseResources();
        plugin->prepareToPlay (48000.0, 512);
        const int length = 48000;
        juce::AudioBuffer<float> io (4, length);
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 2; ++c)
            {
                float audio = 0.0f;
                for (auto hz : bandTones)
                    audio += 0.0316f * tone (hz, i); // -30 dBFS each
                const float key = 0.5f * tone (bandTones[1], i);
                io.setSample (c, i, keyAsAudio ? key : audio);
                io.setSample (2 + c, i, key);
            }
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += 512)
        {
            juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), 4, start, juce::jmin (512, length - start));
            plugin->processBlock (view, midi);
        }
        io.setSize (2, length, true);
        return io;
    };

    const auto selfReduction = toneDb (render (false, 1, 4.0f, true), bandTones[1]) - toneDb (render (false, 1, 1.0f, true), bandTones[1]);
    ASSERT_LT (selfReduction, -5.0) << "the key tone compresses its band";
    for (int b = 0; b < 4; ++b)
    {
        SCOPED_TRACE ("band " + juce::String (b + 1));
        const auto off = render (false, b, 4.0f, false), on = render (true, b, 4.0f, false);
        if (b == 1)
            EXPECT_NEAR (toneDb (on, bandTones[b]) - toneDb (off, bandTones[b]), selfReduction, 0.1);
        else
        {
            float worst = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < on.getNumSamples(); ++i)
                    worst = std::max (worst, std::abs (on.getSample (c, i) - off.getSample (c, i)));
            EXPECT_EQ (worst, 0.0f);
        }
        EXPECT_LT (toneDb (off, bandTones[1]), -25.0) << "the key is never heard";
    }

    // mbc-render --sidechain with the same settings gives the host's samples.
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("mbc-host-key-" + juce::String (juce::Random::getSystemRandom().nextInt64()), "");
    ASSERT_TRUE (dir.createDirectory());
    juce::AudioBuffer<float> audio (2, 48000), key (2, 48000);
    for (int i = 0; i < 48000; ++i)
        for (int c = 0; c < 2; ++c)
        {
            float a = 0.0f;
            for (auto hz : bandTones)
                a += 0.0316f * tone (hz, i);
            audio.setSample (c, i, a);
            key.setSample (c, i, 0.5f * tone (bandTones[1], i));
        }
    writeFloatWav (dir.getChildFile ("audio.wav"), audio, 48000);
    writeFloatWav (dir.getChildFile ("key.wav"), key, 48000);
    juce::String settings;
    for (int b = 1; b <= 4; ++b)
        settings << " --set Band" << b << "Threshold=-20 --set Band" << b << "Ratio=4 --set Band" << b << "Attack=1";
    const auto out = dir.getChildFile ("out.wav");
    const juce::String command = juce::String ("'") + MBC_RENDER_PATH + "' '" + dir.getChildFile ("audio.wav").getFullPathName()
                                 + "' -o '" + out.getFullPathName() + "' --float --block 512 --sidechain '"
                                 + dir.getChildFile ("key.wav").getFullPathName() + "'" + settings + " >/dev/null";
    EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
    const auto rendered = readFloatWav (out, 2), hosted = render (true, -1, 4.0f, false), plain = render (false, -1, 4.0f, false);
    ASSERT_EQ (rendered.getNumSamples(), hosted.getNumSamples());
    float worst = 0.0f, ducking = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < hosted.getNumSamples(); ++i)
        {
            worst = std::max (worst, std::abs (hosted.getSample (c, i) - rendered.getSample (c, i)));
            ducking = std::max (ducking, std::abs (hosted.getSample (c, i) - plain.getSample (c, i)));
        }
    EXPECT_LT (worst, 1.0e-6f) << "the host and mbc-render --sidechain";
    EXPECT_GT (ducking, 0.01f) << "the key does duck";
    dir.deleteRecursively();
}

// A .vstpreset saved by the release before the sidechain (1.1.3): it loads
// its settings and turns the switch off, whatever it was before.
TEST_P (PluginHostTest, APresetSavedBeforeTheSidechainLoadsItsSettingsWithTheSwitchOff)
{
    if (GetParam() != 0)
        GTEST_SKIP() << ".vstpreset files are VST3's";
    juce::MemoryBlock preset;
    ASSERT_TRUE (juce::File (MBC_FIXTURES_DIR "/preset-1.1.3.vstpreset").loadFileAsData (preset));
    param ("Sidechain")->setValueNotifyingHost (1.0f);
    ASSERT_TRUE (loadVst3Preset (preset));

    // Values written in the preset, as host parameters (plain value and range).
    struct Expected { const char* name; float value, low, high; };
    const Expected expected[] = {
        { "Sidechain", 0.0f, 0.0f, 1.0f },          { "Band 1 Threshold", -30.5f, -100.0f, 24.0f },
        { "Band 2 Gain", 3.2f, -24.0f, 24.0f },     { "Band 3 Solo", 1.0f, 0.0f, 1.0f },
        { "Band 4 Bypass", 1.0f, 0.0f, 1.0f },      { "Input Gain", -3.5f, -100.0f, 24.0f },
        { "Output Gain", 2.25f, -100.0f, 24.0f },   { "Effect Amount", 80.0f, 0.0f, 100.0f },
    };
    for (const auto& e : expected)
    {
        auto* p = param (e.name);
        ASSERT_NE (p, nullptr) << e.name;
        EXPECT_NEAR (p->getValue(), (e.value - e.low) / (e.high - e.low), 1.0e-5f) << e.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHostTest, ::testing::Values (0, 1),
                          [] (const auto& info) { return std::string (formats()[(size_t) info.param].name); });

// An LV2 host loads a preset of the bundle: it brings the preset's stored
// values every time, also when it is the preset already chosen and has been
// edited since, and "Default" after a session's state.
TEST_P (PluginHostTest, ChosenPresetBringsItsStoredValues)
{
    if (GetParam() == 0)
        GTEST_SKIP() << "VST3 hosts get the factory programs as .vstpreset files, not as a list";

    plugin->setPlayConfigDetails (2, 2, 48000.0, 64);
    plugin->prepareToPlay (48000.0, 64);
    const auto indexOf = [&] (const juce::String& name) {
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            if (plugin->getProgramName (i) == name)
                return i;
        return -1;
    };
    const auto squashed = indexOf ("Master Bus Compression (Squashed)"), standard = indexOf ("Default");
    ASSERT_GE (squashed, 0);
    ASSERT_GE (standard, 0);
    auto* ratio = param ("Band 1 Ratio"); // 1 to 20: Squashed has 10, Default 2

    plugin->setCurrentProgram (squashed);
    runOneBlock();
    EXPECT_NEAR (ratio->getValue(), 9.0f / 19.0f, 1e-4f);

    ratio->setValueNotifyingHost (0.0f);
    runOneBlock();
    ASSERT_NEAR (ratio->getValue(), 0.0f, 1e-4f);
    plugin->setCurrentProgram (squashed);
    runOneBlock();
    EXPECT_NEAR (ratio->getValue(), 9.0f / 19.0f, 1e-4f) << "the current preset chosen again";

    // A session's state with its own ratio, then the host's Default.
    ratio->setValueNotifyingHost (1.0f);
    runOneBlock();
    juce::MemoryBlock session;
    plugin->getStateInformation (session);
    plugin->setStateInformation (session.getData(), (int) session.getSize());
    runOneBlock();
    ASSERT_NEAR (ratio->getValue(), 1.0f, 1e-4f);
    plugin->setCurrentProgram (standard);
    runOneBlock();
    EXPECT_NEAR (ratio->getValue(), 1.0f / 19.0f, 1e-4f) << "Default after a session";
}

namespace
{
// Everything above 2 kHz after `from`, in dB re `tonePeak`: four 2 kHz
// high-pass sections take a 200 Hz tone down by about 160 dB.
double clickDb (juce::AudioBuffer<float> out, int from, float tonePeak)
{
    double peak = 1e-12;
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        juce::IIRFilter sections[4];
        for (auto& s : sections)
        {
            s.setCoefficients (juce::IIRCoefficients::makeHighPass (48000.0, 2000.0));
            s.processSamples (out.getWritePointer (c), out.getNumSamples());
        }
        for (int i = from; i < out.getNumSamples(); ++i)
            peak = std::max (peak, (double) std::abs (out.getSample (c, i)));
    }
    return 20.0 * std::log10 (peak / tonePeak);
}
} // namespace

// Automation without clicks in the built bundles: a host steps a parameter
// while a 200 Hz tone at -12 dBFS plays; nothing above 2 kHz comes out.
TEST_P (PluginHostTest, SteppedParametersDoNotClick)
{
    struct Step
    {
        const char* name;
        float from, to; // normalised
    };
    const Step steps[] = {
        { "Output Gain", 100.0f / 124.0f, 112.0f / 124.0f }, // 0 -> +12 dB
        { "Band 2 Bypass", 0.0f, 1.0f },                     // while it compresses
        { "Band 1 Solo", 0.0f, 1.0f },
        { "# of Bands", 1.0f, 1.0f / 3.0f },                 // 4 -> 2
    };
    for (const auto& step : steps)
        for (int block : { 37, 512 })
        {
            for (int b = 1; b <= 4; ++b)
            {
                param ("Band " + juce::String (b) + " Ratio")->setValueNotifyingHost (b == 2 ? 3.0f / 19.0f : 0.0f);
                param ("Band " + juce::String (b) + " Solo")->setValueNotifyingHost (0.0f);
                param ("Band " + juce::String (b) + " Bypass")->setValueNotifyingHost (0.0f);
            }
            param ("Output Gain")->setValueNotifyingHost (100.0f / 124.0f);
            param ("# of Bands")->setValueNotifyingHost (1.0f);
            param (step.name)->setValueNotifyingHost (step.from);
            plugin->setPlayConfigDetails (2, 2, 48000.0, block);
            plugin->prepareToPlay (48000.0, block);

            const int length = 72000, changeAt = 48000;
            juce::AudioBuffer<float> io (2, length);
            for (int i = 0; i < length; ++i)
                for (int c = 0; c < 2; ++c)
                    io.setSample (c, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * i / 48000.0));
            juce::MidiBuffer midi;
            for (int start = 0; start < length; start += block)
            {
                if (start >= changeAt && start - block < changeAt)
                    param (step.name)->setValueNotifyingHost (step.to);
                juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), 2, start, juce::jmin (block, length - start));
                plugin->processBlock (view, midi);
            }
            plugin->releaseResources();
            const double click = clickDb (io, 24000, 0.25f);
            std::printf ("%s %-14s block %3d: %6.1f dB\n", formats()[(size_t) GetParam()].name, step.name, block, click);
            EXPECT_LT (click, -50.0) << step.name << " at block " << block;
        }
}
