// mbc-render's settings: factory programs, saved states and --set, checked
// against the program table's published values and against each other.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolRunner.h"
#include "processor/FactoryPrograms.h"
#include "processor/PresetStore.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The mbc-render binary under test, its path given by the build through MBC_RENDER_PATH.
const std::string tool = MBC_RENDER_PATH;

// Plain parameter values from a state file, by ID.
std::map<juce::String, double> stateValues (const juce::File& file)
{
    // The state file is a leading byte of 1 followed by JUCE's binary XML; each child element's
    // "id" attribute becomes a key and its "value" attribute the number. A blob that does not
    // decode leaves the map empty, so later lookups fail the test's checks.
    juce::MemoryBlock blob;
    EXPECT_TRUE (file.loadFileAsData (blob));
    EXPECT_GT (blob.getSize(), 10u);
    EXPECT_EQ (blob[0], 1);
    std::map<juce::String, double> values;
    // Skip the one-byte header and hand the rest to JUCE's binary XML reader.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (static_cast<const char*> (blob.getData()) + 1, (int) blob.getSize() - 1))
        for (auto* child : xml->getChildIterator())
            values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    return values;
}

// The whole file as raw bytes, used to compare renders byte for byte.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// Each test gets its own scratch directory holding in.wav, a one-second stereo test signal at 48
// kHz in 24 bits, written before the test body runs.
struct SettingsTest : ::testing::Test
{
    ScratchDirectory scratch;

    void SetUp() override { writeWav (scratch / "in.wav", testSignal (2, 48000, 48000.0), 48000.0, 24); }

    // The tool runs with the scratch directory as its working directory, so relative names such as
    // "in.wav" or "x.state" resolve inside it.
    ToolRun render (std::vector<std::string> args)
    {
        return runTool (tool, args, scratch.dir);
    }
};
} // namespace

TEST_F (SettingsTest, ListsTheTwentyTwoFactoryPrograms)
{
    const auto run = render ({ "--list-programs" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    juce::StringArray lines;
    lines.addLines (run.out.trimEnd());
    // One line per program: the index right-aligned to two characters, two spaces, then the name,
    // e.g. " 0  Default".
    ASSERT_EQ (lines.size(), 22);
    EXPECT_EQ (lines[0], " 0  Default");
    EXPECT_EQ (lines[3], " 3  Master Bus Compression (Squashed)");
    EXPECT_EQ (lines[15], "15  Music Bus Compression (Medium) - 2 Band)");
    EXPECT_EQ (lines[21], "21  Master Bus Compression - Dialogue Sidechain (Light)");
}

TEST_F (SettingsTest, ProgramByIndexOrNameSetsThePublishedValues)
{
    ASSERT_EQ (render ({ "--program", "3", "--save-state", "by-index.state" }).exitCode, 0);
    // The name is matched without regard to case, so this mixed-case spelling selects the same
    // program as index 3.
    ASSERT_EQ (render ({ "--program", "master bus compression (SQUASHED)", "--save-state", "by-name.state" }).exitCode, 0);

    auto values = stateValues (scratch / "by-index.state");
    EXPECT_NEAR (values["InputGain"], 7.5, 1e-4);
    EXPECT_NEAR (values["OutputGain"], 8.0, 1e-4);
    EXPECT_NEAR (values["Crossover2"], 2338.0, 1e-3);
    EXPECT_NEAR (values["Crossover3"], 11921.0, 1e-3);
    for (auto band : { "Band1", "Band2", "Band3", "Band4" })
        EXPECT_NEAR (values[juce::String (band) + "Ratio"], 10.0, 1e-4) << band;
    EXPECT_NEAR (values["Band1Threshold"], -39.5, 1e-4);
    // Comparing whole maps checks every parameter ID, not just the ones spot-checked above.
    EXPECT_EQ (values, stateValues (scratch / "by-name.state"));

    // Program 16 is a two-band program, so NumBands and the first crossover are checked instead of
    // the four ratios.
    const auto twoBand = render ({ "--program", "16", "--save-state", "p16.state" });
    ASSERT_EQ (twoBand.exitCode, 0) << twoBand.err;
    values = stateValues (scratch / "p16.state");
    EXPECT_EQ (values["NumBands"], 2.0);
    EXPECT_NEAR (values["Crossover1"], 632.0, 1e-3);
}

TEST_F (SettingsTest, SetIsAppliedAfterTheProgramWhereverItIsWritten)
{
    // Documented order: --program (or --state) first, then every --set in command-line order.
    ASSERT_EQ (render ({ "--set", "Band1Threshold=-50", "--program", "3", "--set", "InputGain=1", "--set", "InputGain=-2.5",
                         "--save-state", "before.state", "in.wav", "-o", "before.wav" }).exitCode, 0);
    // The same settings in the documented order, with only the final InputGain; its state and its
    // audio must match the scrambled command above.
    ASSERT_EQ (render ({ "--program", "3", "--set", "Band1Threshold=-50", "--set", "InputGain=-2.5",
                         "--save-state", "after.state", "in.wav", "-o", "after.wav" }).exitCode, 0);
    // The program alone, as the baseline that shows the --set values change the rendered samples.
    ASSERT_EQ (render ({ "--program", "3", "in.wav", "-o", "plain.wav" }).exitCode, 0);

    // at() rather than [] so that a missing ID throws instead of quietly reading 0.
    const auto before = stateValues (scratch / "before.state");
    EXPECT_NEAR (before.at ("Band1Threshold"), -50.0, 1e-4);
    EXPECT_NEAR (before.at ("InputGain"), -2.5, 1e-4) << "the last --set of an ID wins";
    EXPECT_NEAR (before.at ("OutputGain"), 8.0, 1e-4) << "the program's other values stay";
    EXPECT_EQ (before, stateValues (scratch / "after.state"));

    EXPECT_TRUE (bytesOf (scratch / "before.wav") == bytesOf (scratch / "after.wav"));
    EXPECT_FALSE (bytesOf (scratch / "before.wav") == bytesOf (scratch / "plain.wav")) << "the --set values reach the audio";
}

TEST_F (SettingsTest, SavedStateRendersLikeTheSettingsThatMadeIt)
{
    // No input file is given, so this run only writes the state.
    ASSERT_EQ (render ({ "--program", "11", "--set", "Band2Bypass=on", "--set", "WetMix=60", "--save-state", "my.state" }).exitCode, 0);
    ASSERT_EQ (render ({ "--program", "11", "--set", "Band2Bypass=on", "--set", "WetMix=60", "in.wav", "-o", "direct.wav" }).exitCode, 0);
    // The state alone, with no program or --set, must reproduce the direct render exactly.
    ASSERT_EQ (render ({ "--state", "my.state", "in.wav", "-o", "restored.wav" }).exitCode, 0);
    EXPECT_TRUE (bytesOf (scratch / "direct.wav") == bytesOf (scratch / "restored.wav"));

    // The same state as base64 text (as LV2 hosts store it) and inside a .vstpreset.
    juce::MemoryBlock blob;
    ASSERT_TRUE ((scratch / "my.state").loadFileAsData (blob));
    (scratch / "my.b64").replaceWithText (juce::Base64::toBase64 (blob.getData(), blob.getSize()));
    ASSERT_EQ (render ({ "--state", "my.b64", "in.wav", "-o", "from-base64.wav" }).exitCode, 0);
    EXPECT_TRUE (bytesOf (scratch / "direct.wav") == bytesOf (scratch / "from-base64.wav"));

    // As a JUCE VST3 host session keeps it: the blob, then the wrapper's own data
    // (8 zero bytes, the data, its size, "JUCEPrivateData"), as JUCE's base64 text.
    juce::MemoryOutputStream component;
    component.write (blob.getData(), blob.getSize());
    component.writeInt64 (0);
    // sizeof counts the whole array, the embedded zero byte and the terminating one included, so
    // the size written after it matches the bytes written.
    const char privateData[] = "\x01\x02wrapper bypass state\x00\x7f";
    component.write (privateData, sizeof (privateData));
    component.writeInt64 ((juce::int64) sizeof (privateData));
    component << "JUCEPrivateData";
    (scratch / "vst3.b64").replaceWithText (component.getMemoryBlock().toBase64Encoding());
    ASSERT_EQ (render ({ "--state", "vst3.b64", "in.wav", "-o", "from-vst3.wav" }).exitCode, 0);
    EXPECT_TRUE (bytesOf (scratch / "direct.wav") == bytesOf (scratch / "from-vst3.wav"));

    // --state and --program both set the starting values, so giving both is a usage error with
    // exit code 2.
    const auto both = render ({ "--state", "my.state", "--program", "2", "in.wav", "-o", "x.wav" });
    EXPECT_EQ (both.exitCode, 2);
    EXPECT_TRUE (both.err.contains ("give one of them")) << both.err;
}

TEST_F (SettingsTest, RefusesValuesAParameterCannotTake)
{
    struct Case { const char* set; const char* message; };
    // Parameter IDs are matched with their case, unlike program names (the last case); a value
    // must parse as a number as a whole, so a trailing suffix, nan or nothing at all is refused.
    const Case cases[] = {
        { "Band1Ratio=abc", "Band1Ratio=abc: \"abc\" is not a number" },
        { "Band1Ratio=2x", "is not a number" },
        { "Band1Ratio=nan", "is not a number" },
        { "Band1Ratio=", "is not a number" },
        { "Band1Ratio=50", "outside 1 to 20" },
        { "Crossover1=5", "outside 10 to 18000" },
        { "NumBands=2.5", "expected a whole number" },
        { "Band1Solo=maybe", "expected 0 or 1" },
        { "band1ratio=2", "unknown parameter ID" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set);
        const auto run = render ({ "in.wav", "-o", "out.wav", "--set", c.set });
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        // The refusal comes before any audio is written, so no partial output is left behind.
        EXPECT_FALSE ((scratch / "out.wav").exists());
    }

    // The top of each range is accepted as typed.
    ASSERT_EQ (render ({ "--set", "Band2Attack=999.9", "--set", "Crossover3=18000", "--save-state", "edge.state" }).exitCode, 0);
    // 999.9 and 18000 are the tops of their ranges, and the value is kept as typed, not rounded or
    // clamped.
    EXPECT_NEAR (stateValues (scratch / "edge.state")["Band2Attack"], 999.9, 1e-3);
}

TEST_F (SettingsTest, ReportsGainReductionPerBand)
{
    // Program 11 limits every band hard; band 2 bypassed; band 4 unused with three bands.
    const auto run = render ({ "in.wav", "-o", "out.wav", "--program", "11", "--set", "Band2Bypass=1", "--set", "NumBands=3" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // Only the summary line after "largest gain reduction:", up to its newline, so other output
    // cannot match.
    const auto line = run.out.fromFirstOccurrenceOf ("largest gain reduction:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (line.contains ("band 2 bypassed")) << line;
    EXPECT_FALSE (line.contains ("band 4")) << line;
    // getDoubleValue reads the number right after each band label, a negative dB figure for a band
    // that reduced the gain.
    const auto band1 = line.fromFirstOccurrenceOf ("band 1 ", false, false).getDoubleValue();
    const auto band3 = line.fromFirstOccurrenceOf ("band 3 ", false, false).getDoubleValue();
    // More than 3 dB of reduction shows the hard limiting; the lower bound catches a figure that
    // is unbounded or garbage.
    EXPECT_LT (band1, -3.0) << line;
    EXPECT_LT (band3, -3.0) << line;
    EXPECT_GT (band1, -60.0) << line;
}

TEST_F (SettingsTest, ReportedReductionIsTheStaticCurveForASteadyTone)
{
    // One band, threshold -30 dB, ratio 4: a tone peaking at -6 dBFS is pulled
    // down by (-6 + 30) * (1 - 1/4) = 18 dB once the attack has settled.
    juce::AudioBuffer<float> tone (1, 96000);
    // A peak of 0.5 is -6.02 dBFS, so the tone sits 24 dB over the -30 dB threshold; 96000 samples
    // give 2 s at 48 kHz.
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0));
    writeWav (scratch / "tone.wav", tone, 48000.0, 32);

    const auto run = render ({ "tone.wav", "-o", "out.wav", "--set", "NumBands=1", "--set", "Band1Threshold=-30",
                               "--set", "Band1Ratio=4", "--set", "Band1Attack=1" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The first "band 1 " in the output is the reduction summary; with one band there are no
    // others.
    const auto reduction = run.out.fromFirstOccurrenceOf ("band 1 ", false, false).getDoubleValue();
    EXPECT_NEAR (reduction, -18.0, 0.5) << run.out;
    // The 2 s output's RMS is the input's -9.0 dBFS less 18 dB (the attack is 1 ms).
    const auto outputRms = run.out.fromFirstOccurrenceOf ("output  peak", false, false).fromFirstOccurrenceOf ("RMS", false, false).getDoubleValue();
    // A sine's RMS is its peak over sqrt 2: 0.5 / 1.414 is -9.03 dBFS, and 18 dB less gives about
    // -27.
    EXPECT_NEAR (outputRms, -27.0, 0.2) << run.out;
}

// A user preset from the window's preset store is a state file: mbc-render plays
// it back exactly as the program and the edit it was saved from.
TEST_F (SettingsTest, AUserPresetFileRendersLikeTheSettingsItWasSavedFrom)
{
    // This file registers no global JUCE environment, so the preset store gets its own initialiser
    // for this test.
    juce::ScopedJuceInitialiser_GUI init;
    PresetStore store (scratch / "presets");
    // bands[1] is the second band, the one the command line below names Band2Threshold.
    auto settings = factoryPrograms[17].record;
    settings.bands[1].thresholdDb = -40.0f;
    ASSERT_TRUE (store.save ("Boom, darker", settings, false).wasOk());
    // The file the store wrote is copied out under a plain name and handed to --state as is.
    store.fileFor ("Boom, darker").copyFileTo (scratch / "preset.mbcpreset");

    ASSERT_EQ (render ({ "--state", "preset.mbcpreset", "in.wav", "-o", "preset.wav" }).exitCode, 0);
    ASSERT_EQ (render ({ "--program", "17", "--set", "Band2Threshold=-40", "in.wav", "-o", "program.wav" }).exitCode, 0);
    EXPECT_TRUE (bytesOf (scratch / "preset.wav") == bytesOf (scratch / "program.wav"));
    ASSERT_EQ (render ({ "--program", "17", "in.wav", "-o", "unedited.wav" }).exitCode, 0);
    // The unedited program must differ, which shows the edited threshold really reaches the audio.
    EXPECT_FALSE (bytesOf (scratch / "preset.wav") == bytesOf (scratch / "unedited.wav"));
}
