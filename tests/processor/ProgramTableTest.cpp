// The 22 programs: names, values applied on selection, write-back of edits.
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
struct ProgramTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI init;
    // A default-constructed processor starts on program 0 with the parameter defaults.
    Tarvex_mbcAudioProcessor processor;
};
} // namespace

TEST_F (ProgramTest, NewProcessorListsTwentyTwoNamedPrograms)
{
    EXPECT_EQ (processor.getNumPrograms(), 22);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getProgramName (15), "Music Bus Compression (Medium) - 2 Band)");
    EXPECT_EQ (processor.getProgramName (21), "Master Bus Compression - Dialogue Sidechain (Light)");
    // The test expects program names to stay fixed: program 4 keeps its factory name after the
    // call.
    processor.changeProgramName (4, "Renamed");
    EXPECT_EQ (processor.getProgramName (4), "Master Bus Compression - Handheld Speakers (Bright)");
}

TEST_F (ProgramTest, DefaultProgramEqualsTheParameterDefaults)
{
    // Leaving program 0 stores its untouched values back into its slot, so returning reproduces
    // the initial state byte for byte.
    juce::MemoryBlock before, after;
    processor.getStateInformation (before);
    processor.setCurrentProgram (1);
    processor.setCurrentProgram (0);
    processor.getStateInformation (after);
    EXPECT_EQ (before, after);
}

TEST_F (ProgramTest, SelectingAProgramAppliesItsValues)
{
    // Program 3 sets all four ratios to 10, along with gains, one crossover and the last band's
    // threshold and gain.
    processor.setCurrentProgram (3);
    EXPECT_FLOAT_EQ (processor.getInputGain(), 7.5f);
    EXPECT_FLOAT_EQ (processor.getOutputGain(), 8.0f);
    EXPECT_FLOAT_EQ (processor.getCrossover (1), 2338.0f);
    for (int b = 0; b < 4; ++b)
        EXPECT_FLOAT_EQ (processor.getRatio (b), 10.0f);
    EXPECT_FLOAT_EQ (processor.getThreshold (3), -36.7f);
    EXPECT_FLOAT_EQ (processor.getGain (3), -2.1f);

    // Program 16 uses two bands, yet the values of the band at index 2 are still stored and
    // applied.
    processor.setCurrentProgram (16);
    EXPECT_EQ (processor.getNumBands(), 2);
    EXPECT_FLOAT_EQ (processor.getCrossover (0), 632.0f);
    EXPECT_FLOAT_EQ (processor.getThreshold (2), -30.4f);

    processor.setCurrentProgram (11);
    EXPECT_FLOAT_EQ (processor.getAttack (0), 30.0f);
    EXPECT_FLOAT_EQ (processor.getRelease (1), 80.0f);
    EXPECT_FLOAT_EQ (processor.getCrossover (2), 10450.0f);
}

TEST_F (ProgramTest, EditsAreWrittenBackWhenLeavingAProgram)
{
    // Edits to program 5, including a solo flag, are kept when program 6 is selected and come back
    // when program 5 is chosen again. Program 6 brings its own values: -28.6 for the first
    // threshold, with solo off.
    processor.setCurrentProgram (5);
    processor.setThreshold (0, -50.0f);
    processor.setSolo (2, true);
    processor.setCurrentProgram (6);
    EXPECT_FLOAT_EQ (processor.getThreshold (0), -28.6f);
    EXPECT_FALSE (processor.getSolo (2));
    processor.setCurrentProgram (5);
    EXPECT_FLOAT_EQ (processor.getThreshold (0), -50.0f);
    EXPECT_TRUE (processor.getSolo (2));
}

TEST_F (ProgramTest, SelectingTheCurrentProgramChangesNothing)
{
    // Choosing the program that is already current neither reloads nor resets it, so band 1's
    // edited gain of 4.0 stays.
    processor.setCurrentProgram (7);
    processor.setGain (1, 4.0f);
    processor.setCurrentProgram (7);
    EXPECT_FLOAT_EQ (processor.getGain (1), 4.0f);
    EXPECT_EQ (processor.getCurrentProgram(), 7);
}

TEST_F (ProgramTest, RestoredStateIsWhatProgramZeroTakesBack)
{
    Tarvex_mbcAudioProcessor source;
    source.setThreshold (1, -11.0f);
    source.setNumBands (3);
    juce::MemoryBlock saved;
    source.getStateInformation (saved);

    // The restore happens while program 0 is current. Leaving it and coming back brings the
    // restored threshold and band count, not factory values.
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    processor.setCurrentProgram (1);
    processor.setCurrentProgram (0);
    EXPECT_FLOAT_EQ (processor.getThreshold (1), -11.0f);
    EXPECT_EQ (processor.getNumBands(), 3);
}

TEST_F (ProgramTest, IndexesOutsideTheListAreIgnored)
{
    // Out-of-range indexes, whether negative, one past the end or far beyond it, leave the current
    // program at 0 and give an empty name.
    for (int bad : { -1, 22, 1000 })
    {
        processor.setCurrentProgram (bad);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getProgramName (bad), "");
    }
    // Nothing was applied, so the first threshold still holds the default -24.
    EXPECT_FLOAT_EQ (processor.getThreshold (0), -24.0f);
}

// JUCE's LV2 wrapper turns each factory preset into a program change: a
// preset chosen there brings its factory values whatever was edited, loaded
// or chosen before, including the preset that is current.
TEST (LV2Presets, AChosenPresetAlwaysBringsItsStoredValues)
{
    juce::ScopedJuceInitialiser_GUI init;
    const auto makeLv2 = [] {
        // A processor's constructor reads the wrapper type set for the next new plug-in. It is set
        // just before creation and reset right after, so the plain processors built later are
        // ordinary instances.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        auto p = std::make_unique<Tarvex_mbcAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return p;
    };
    juce::MemoryBlock session; // a saved session with an edited threshold
    {
        Tarvex_mbcAudioProcessor source;
        source.setThreshold (0, -11.0f);
        source.getStateInformation (session);
    }

    struct Case
    {
        const char* what;
        std::function<void (Tarvex_mbcAudioProcessor&)> before;
        int preset;
        float threshold; // band 1, the preset's factory value
    };
    // The ordinary processor keeps edits when a program is reselected or returned to. In contrast,
    // each case here expects the factory threshold: -24 for Default and -25.8 for program 5.
    const Case cases[] = {
        { "Default after a session loads", [&] (auto& p) { p.setStateInformation (session.getData(), (int) session.getSize()); }, 0, -24.0f },
        { "the current preset after an edit", [] (auto& p) { p.setCurrentProgram (5); p.setThreshold (0, -50.0f); }, 5, -25.8f },
        { "an edited preset chosen again later",
          [] (auto& p) { p.setCurrentProgram (5); p.setThreshold (0, -50.0f); p.setCurrentProgram (6); }, 5, -25.8f },
        { "Default after leaving an edited Default", [] (auto& p) { p.setThreshold (0, -50.0f); p.setCurrentProgram (3); }, 0, -24.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new LV2 processor for each case keeps earlier histories from carrying over.
        auto processor = makeLv2();
        c.before (*processor);
        processor->setCurrentProgram (c.preset);
        EXPECT_EQ (processor->getCurrentProgram(), c.preset);
        EXPECT_FLOAT_EQ (processor->getThreshold (0), c.threshold);

        // The whole program, not one field: the same state as a fresh processor given it.
        Tarvex_mbcAudioProcessor fresh;
        fresh.setCurrentProgram (c.preset);
        juce::MemoryBlock expected, actual;
        fresh.getStateInformation (expected);
        processor->getStateInformation (actual);
        EXPECT_EQ (actual, expected);
    }
}
