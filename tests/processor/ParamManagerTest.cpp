// The editor-facing MBCParamManager face of the processor: plain-unit
// setters, their action words, the change callback's sorted unique IDs, the
// inert stubs, and indexes outside the bands and crossovers.
#include "TestSupport.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The fixture reaches the processor only through its MBCParamManager base, as the editor does. The
// recorder starts listening only after construction messages have drained.
struct ParamManagerTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI init;
    Tarvex_mbcAudioProcessor processor;
    // Binding this reference depends on processor being declared, and so built, before it.
    MBCParamManager& manager = processor;
    ActionRecorder recorder;

    ParamManagerTest()
    {
        runMessageLoop (30); // settle construction messages
        manager.getActionBroadcaster()->addActionListener (&recorder);
    }
    // The listener is removed in the destructor body, before either member is destroyed.
    ~ParamManagerTest() override { manager.getActionBroadcaster()->removeActionListener (&recorder); }

    juce::RangedAudioParameter& param (const char* id) { return *processor.getValueTreeState().getParameter (id); }
    // Converts the parameter's normalised 0..1 value back to plain units through its own range.
    float plain (const char* id) { auto& p = param (id); return p.convertFrom0to1 (p.getValue()); }

    // Non-Monitoring words delivered after `action` ran, with the message loop turning.
    juce::StringArray wordsAfter (const std::function<void()>& action)
    {
        runMessageLoop (30); // let earlier changes finish announcing themselves
        recorder.words.clear();
        action();
        runMessageLoop (60);
        return recorder.without ("Monitoring");
    }
};
} // namespace

TEST_F (ParamManagerTest, EachSetterSetsItsParameterAndSendsItsTagThenTheChangeCallbackWord)
{
    struct Case
    {
        const char* what;
        std::function<void (MBCParamManager&)> set;
        const char* id;
        float plainValue;
        const char* word;
    };
    // Setters take zero-based band and crossover indexes, while IDs count from 1. So
    // setThreshold(1, ...) writes Band2Threshold and setCrossover(2, ...) writes Crossover3.
    const Case cases[] = {
        { "setInputGain", [] (auto& m) { m.setInputGain (-6.5f); }, "InputGain", -6.5f, "InputGain" },
        { "setOutputGain", [] (auto& m) { m.setOutputGain (3.0f); }, "OutputGain", 3.0f, "OutputGain" },
        { "setNumBands", [] (auto& m) { m.setNumBands (2); }, "NumBands", 2.0f, "NumBands" },
        { "setWetMix", [] (auto& m) { m.setWetMix (40.0f); }, "WetMix", 40.0f, "WetMix" },
        { "setCrossover(2, 500)", [] (auto& m) { m.setCrossover (2, 500.0f); }, "Crossover3", 500.0f, "Crossover" },
        { "setThreshold(1, -30)", [] (auto& m) { m.setThreshold (1, -30.0f); }, "Band2Threshold", -30.0f, "BandThreshold" },
        { "setRatio", [] (auto& m) { m.setRatio (3, 4.0f); }, "Band4Ratio", 4.0f, "BandRatio" },
        { "setGain", [] (auto& m) { m.setGain (0, 2.5f); }, "Band1Gain", 2.5f, "BandGain" },
        { "setAttack", [] (auto& m) { m.setAttack (2, 12.0f); }, "Band3Attack", 12.0f, "BandAttack" },
        { "setRelease", [] (auto& m) { m.setRelease (1, 250.0f); }, "Band2Release", 250.0f, "BandRelease" },
        { "setSolo(0, true)", [] (auto& m) { m.setSolo (0, true); }, "Band1Solo", 1.0f, "BandSolo" },
        { "setBypass", [] (auto& m) { m.setBypass (3, true); }, "Band4Bypass", 1.0f, "BandBypass" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto words = wordsAfter ([&] { c.set (manager); });
        EXPECT_FLOAT_EQ (plain (c.id), c.plainValue);
        // Each setter yields its word twice: once sent directly as its tag, then again from the
        // change callback.
        EXPECT_EQ (words, juce::StringArray ({ c.word, c.word }));
    }
    // The solo set in the loop is still in place, stored as the normalised value 1.
    EXPECT_TRUE (manager.getSolo (0));
    EXPECT_FLOAT_EQ (param ("Band1Solo").getValue(), 1.0f);
}

TEST_F (ParamManagerTest, ChangeCallbackSendsOneWordPerChangedIdInIdOrder)
{
    // Host automation between two change callbacks, from a thread that is not the message thread.
    auto words = wordsAfter ([&] {
        // Three sets between two callbacks, with Band1Release set twice, must yield one word per
        // distinct ID. Band1Attack sorts before Band1Release.
        std::thread host ([&] {
            param ("Band1Release").setValueNotifyingHost (0.3f);
            param ("Band1Attack").setValueNotifyingHost (0.2f);
            param ("Band1Release").setValueNotifyingHost (0.4f);
        });
        host.join();
    });
    EXPECT_EQ (words, juce::StringArray ({ "BandAttack", "BandRelease" }));

    words = wordsAfter ([&] {
        std::thread host ([&] {
            // Set out of order on purpose, so that the words can only come out sorted if the
            // callback sorts them by ID.
            param ("WetMix").setValueNotifyingHost (0.1f);
            param ("Band3Gain").setValueNotifyingHost (0.1f);
            param ("Crossover2").setValueNotifyingHost (0.1f);
            param ("Band1Gain").setValueNotifyingHost (0.1f);
            param ("InputGain").setValueNotifyingHost (0.1f);
        });
        host.join();
    });
    // Sorted IDs: Band1Gain, Band3Gain, Crossover2, InputGain, WetMix.
    EXPECT_EQ (words, juce::StringArray ({ "BandGain", "BandGain", "Crossover", "InputGain", "WetMix" }));
}

TEST_F (ParamManagerTest, InertFeaturesAndTransactionsChangeNothingAndSendNothing)
{
    juce::MemoryBlock before, after;
    // Comparing the state before and after, byte for byte, shows the stubs and the transaction
    // changed no parameter.
    processor.getStateInformation (before);
    const auto words = wordsAfter ([&] {
        manager.setBypassCenter (true);
        manager.setBypassLFE (true);
        manager.setBypassOther (true);
        manager.setLimitOutput (true);
        manager.beginTransaction ("Add Band");
        manager.endTransaction();
    });
    EXPECT_TRUE (words.isEmpty());
    EXPECT_FALSE (manager.getBypassCenter());
    EXPECT_FALSE (manager.getBypassLFE());
    EXPECT_FALSE (manager.getBypassOther());
    EXPECT_FALSE (manager.getLimitOutput());
    EXPECT_FALSE (manager.getUseSidechain()); // a real switch now, but untouched here
    processor.getStateInformation (after);
    EXPECT_EQ (before, after);
    EXPECT_EQ (manager.getLatestVersion(), "");
}

TEST_F (ParamManagerTest, IndexesOutsideBandsAndCrossoversTouchNothing)
{
    juce::MemoryBlock before, after;
    processor.getStateInformation (before);
    const auto words = wordsAfter ([&] {
        // The bad indexes are one below zero, one past the last band, far past it, and the most
        // negative int. Each getter must answer 0 or false.
        for (int bad : { -1, 4, 1000, std::numeric_limits<int>::min() })
        {
            manager.setThreshold (bad, -50.0f);
            manager.setRatio (bad, 5.0f);
            manager.setGain (bad, 5.0f);
            manager.setAttack (bad, 5.0f);
            manager.setRelease (bad, 5.0f);
            manager.setSolo (bad, true);
            manager.setBypass (bad, true);
            EXPECT_EQ (manager.getThreshold (bad), 0.0f);
            EXPECT_FALSE (manager.getSolo (bad));
            EXPECT_EQ (manager.getBandGainMeter (bad), 0.0f);
            EXPECT_EQ (manager.getBandLevelMeter (bad), 0.0f);
        }
        // There are three crossovers, indexes 0 to 2, so 3 is the first index out of range.
        for (int bad : { -1, 3, 99 })
        {
            manager.setCrossover (bad, 500.0f);
            EXPECT_EQ (manager.getCrossover (bad), 0.0f);
        }
    });
    EXPECT_TRUE (words.isEmpty());
    processor.getStateInformation (after);
    EXPECT_EQ (before, after);
}

TEST_F (ParamManagerTest, OutOfRangeAndNonFiniteSetsClampOrAreIgnored)
{
    // The band count clamps into 1..4.
    manager.setNumBands (0);
    EXPECT_EQ (manager.getNumBands(), 1);
    manager.setNumBands (7);
    EXPECT_EQ (manager.getNumBands(), 4);
    // Infinities clamp to the ends of each range: 24 dB for input gain and 1 for release.
    manager.setInputGain (std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ (manager.getInputGain(), 24.0f);
    manager.setRelease (0, -std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ (manager.getRelease (0), 1.0f);
    // NaN is rejected outright. The threshold keeps the -24 it had on the fresh processor, and no
    // word is sent.
    const auto words = wordsAfter ([&] { manager.setThreshold (0, std::numeric_limits<float>::quiet_NaN()); });
    EXPECT_FLOAT_EQ (manager.getThreshold (0), -24.0f);
    EXPECT_TRUE (words.isEmpty());
}

TEST_F (ParamManagerTest, MetersBeforeAnyAudio)
{
    // Before any frame arrives, the level meters read -96, band meters read 0 and the meter sample
    // rate is 0.
    EXPECT_EQ (manager.getInputLevelMeter(), -96.0f);
    EXPECT_EQ (manager.getOutputLevelMeter(), -96.0f);
    EXPECT_EQ (manager.getMeterSampleRate(), 0);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ (manager.getBandGainMeter (b), 0.0f);
        EXPECT_EQ (manager.getBandLevelMeter (b), 0.0f);
    }
    juce::Array<juce::Array<float>> history;
    // The history is seeded with an entry so the test can show that copyAudioHistory empties its
    // output when nothing has been metered.
    history.add ({ 1.0f });
    manager.copyAudioHistory (history);
    EXPECT_TRUE (history.isEmpty());
    EXPECT_NE (manager.getActionBroadcaster(), nullptr);
}

TEST (ActionWords, IdsMapToTheirWords)
{
    struct Case { const char* id; const char* word; };
    // actionWordFor drops the band or crossover number from an ID and passes global IDs through
    // unchanged.
    for (auto c : { Case { "Band2Ratio", "BandRatio" }, Case { "Band4Bypass", "BandBypass" }, Case { "Crossover3", "Crossover" },
                    Case { "InputGain", "InputGain" }, Case { "NumBands", "NumBands" }, Case { "WetMix", "WetMix" } })
        EXPECT_EQ (Tarvex_mbcAudioProcessor::actionWordFor (c.id), c.word);
}
