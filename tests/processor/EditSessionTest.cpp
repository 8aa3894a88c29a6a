// The window's edit session on a real processor: what becomes one undo step,
// the A/B slots against host automation, preset loads, and what the host's
// state carries (old states load as before; older readers ignore the extras).
#include "processor/EditSession.h"
#include "processor/FactoryPrograms.h"
#include "processor/PluginProcessor.h"
#include "processor/SettingsRecord.h"
#include "processor/StatePersistence.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
// The user's data folder, for as long as it lives.
struct ScopedDataHome
{
    juce::File root = juce::File::createTempFile ("data-home");
    ScopedDataHome() { setenv ("XDG_DATA_HOME", root.getFullPathName().toRawUTF8(), 1); }
    ~ScopedDataHome()
    {
        unsetenv ("XDG_DATA_HOME");
        root.deleteRecursively();
    }
};

struct EditSessionTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI init;
    ScopedDataHome home;
    Tarvex_mbcAudioProcessor processor { nullptr, {} };
    EditSession& session = processor.getEditSession();

    MbcEngineParams live() { return SettingsRecord::read (processor); }
    juce::RangedAudioParameter& param (const char* id) { return *processor.getValueTreeState().getParameter (id); }
    void automate (const char* id, float plain) { auto& p = param (id); p.setValueNotifyingHost (p.convertTo0to1 (plain)); }

    static MbcEngineParams afterProgram (int program)
    {
        Tarvex_mbcAudioProcessor fresh (nullptr, {});
        fresh.setCurrentProgram (program);
        return SettingsRecord::read (fresh);
    }
};
} // namespace

TEST_F (EditSessionTest, ADragIsOneStepAndASingleSetIsOneStep)
{
    session.beginTransaction ("Change Input Gain");
    for (float v = 0.0f; v <= 6.0f; v += 0.5f)
        session.setInputGain (v);
    session.endTransaction();
    session.setThreshold (2, -40.0f); // a typed value
    session.setThreshold (2, -40.0f); // the window echoing the value back is no step

    EXPECT_EQ (session.undoLabel(), "Change Band Threshold");
    session.undo();
    EXPECT_FLOAT_EQ (processor.getThreshold (2), -24.0f);
    EXPECT_FLOAT_EQ (processor.getInputGain(), 6.0f);
    EXPECT_EQ (session.undoLabel(), "Change Input Gain");
    session.undo();
    EXPECT_FLOAT_EQ (processor.getInputGain(), 0.0f);
    EXPECT_FALSE (session.canUndo());

    session.redo();
    EXPECT_FLOAT_EQ (processor.getInputGain(), 6.0f);
    session.redo();
    EXPECT_FLOAT_EQ (processor.getThreshold (2), -40.0f);
    EXPECT_FALSE (session.canRedo());
}

TEST_F (EditSessionTest, HostAutomationIsNoStepAndActsOnTheShownSlot)
{
    session.setRatio (0, 4.0f);           // A: ratio 4
    session.showSlot (1);                 // B starts as a copy of A
    session.setRatio (0, 8.0f);           // B: ratio 8
    automate ("Band1Gain", 5.0f);         // the host moves the shown slot, B
    EXPECT_EQ (session.undoLabel(), "Change Band Ratio");

    EXPECT_FLOAT_EQ (session.slotSettings (0).bands[0].ratio, 4.0f);
    EXPECT_FLOAT_EQ (session.slotSettings (0).bands[0].gainDb, 0.0f);
    session.showSlot (0);
    EXPECT_FLOAT_EQ (processor.getRatio (0), 4.0f);
    EXPECT_FLOAT_EQ (processor.getGain (0), 0.0f);
    EXPECT_FLOAT_EQ (session.slotSettings (1).bands[0].ratio, 8.0f);
    EXPECT_FLOAT_EQ (session.slotSettings (1).bands[0].gainDb, 5.0f);

    // The switch is one step: undoing it shows B again, with A kept.
    EXPECT_EQ (session.undoLabel(), "Switch to A");
    session.undo();
    EXPECT_EQ (session.shownSlot(), 1);
    EXPECT_FLOAT_EQ (processor.getRatio (0), 8.0f);
    EXPECT_FLOAT_EQ (session.slotSettings (0).bands[0].ratio, 4.0f);
}

TEST_F (EditSessionTest, CopyingASlotIsOneStep)
{
    session.setAttack (1, 100.0f);
    session.showSlot (1);
    session.setAttack (1, 5.0f);
    session.copySlot (1, 0); // B to A, shown B
    EXPECT_FLOAT_EQ (session.slotSettings (0).bands[1].attackMs, 5.0f);
    session.showSlot (0);
    session.setAttack (1, 20.0f);
    session.copySlot (1, 0); // B to A while A is shown: the live settings change
    EXPECT_FLOAT_EQ (processor.getAttack (1), 5.0f);
    session.undo();
    EXPECT_FLOAT_EQ (processor.getAttack (1), 20.0f);
}

TEST_F (EditSessionTest, LoadingAFactoryPresetEqualsSelectingTheProgramAndIsOneStep)
{
    session.setWetMix (50.0f);
    for (int program : { 3, 16, 17, 19, 0 })
    {
        session.loadFactory (program);
        EXPECT_TRUE (SettingsRecord::same (live(), afterProgram (program))) << program;
        EXPECT_EQ (session.loadedPreset().name, juce::String (factoryPrograms[program].name));
        EXPECT_FALSE (session.isEdited());
    }
    session.setGain (0, 3.0f);
    EXPECT_TRUE (session.isEdited());
    session.revert();
    EXPECT_FALSE (session.isEdited());

    for (int i = 0; i < 7; ++i) // revert, gain, five loads
        session.undo();
    EXPECT_FLOAT_EQ (processor.getWetMix(), 50.0f);
    EXPECT_EQ (session.loadedPreset().name, "Default");
}

TEST_F (EditSessionTest, UserPresetsSaveLoadAndStepInMenuOrder)
{
    session.setOutputGain (-6.0f);
    ASSERT_TRUE (session.saveAs ("Quiet", false).wasOk());
    EXPECT_EQ (session.loadedPreset().name, "Quiet");
    EXPECT_TRUE (session.saveAs ("Quiet", false).failed());
    session.loadFactory (2);
    ASSERT_TRUE (session.loadUser ("Quiet").wasOk());
    EXPECT_FLOAT_EQ (processor.getOutputGain(), -6.0f);

    // A damaged file changes nothing.
    session.presets().fileFor ("Broken").replaceWithText ("garbage");
    const auto before = live();
    EXPECT_TRUE (session.loadUser ("Broken").failed());
    EXPECT_TRUE (SettingsRecord::same (live(), before));
    EXPECT_EQ (session.loadedPreset().name, "Quiet");

    // Next after the last user preset wraps to the first factory program; the unreadable one is skipped.
    session.stepPreset (+1);
    EXPECT_EQ (session.loadedPreset().name, "Default");
    session.stepPreset (-1);
    EXPECT_EQ (session.loadedPreset().name, "Quiet");
    session.stepPreset (-1);
    EXPECT_EQ (session.loadedPreset().name, "Master Bus Compression - Dialogue Sidechain (Heavy)");

    session.loadUser ("Quiet");
    ASSERT_TRUE (session.rename ("Quiet", "Soft").wasOk());
    EXPECT_EQ (session.loadedPreset().name, "Soft");
    session.setOutputGain (-3.0f);
    ASSERT_TRUE (session.save().wasOk());
    MbcEngineParams stored {};
    ASSERT_TRUE (session.presets().read ("Soft", stored).wasOk());
    EXPECT_FLOAT_EQ (stored.outputGainDb, -3.0f);
    session.loadFactory (1);
    EXPECT_TRUE (session.save().failed()); // factory presets are never overwritten
}

TEST_F (EditSessionTest, AHostStateCarriesTheOtherSlotAndThePresetNames)
{
    session.loadFactory (14);
    session.showSlot (1);
    session.loadFactory (2);
    session.setInputGain (1.5f);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    Tarvex_mbcAudioProcessor other (nullptr, {});
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    auto& restored = other.getEditSession();
    EXPECT_EQ (restored.shownSlot(), 1);
    EXPECT_TRUE (SettingsRecord::same (SettingsRecord::read (other), live()));
    EXPECT_TRUE (SettingsRecord::same (restored.slotSettings (0), afterProgram (14)));
    EXPECT_EQ (restored.loadedPreset().name, juce::String (factoryPrograms[2].name));
    EXPECT_TRUE (restored.isEdited());
    EXPECT_FALSE (restored.canUndo());
    restored.showSlot (0);
    EXPECT_EQ (restored.loadedPreset().name, juce::String (factoryPrograms[14].name));
    EXPECT_TRUE (SettingsRecord::same (SettingsRecord::read (other), afterProgram (14)));

    // Today's reader, which knows nothing of the extra child, gets exactly the shown settings.
    Tarvex_mbcAudioProcessor plain (nullptr, {});
    StatePersistence::restore (plain.getValueTreeState(), saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (SettingsRecord::same (SettingsRecord::read (plain), live()));
}

TEST_F (EditSessionTest, ANewPluginStillSavesTheBytesOfEarlierVersions)
{
    // Settings changed but neither A/B nor presets used: no extra child.
    session.setRatio (3, 6.0f);
    juce::MemoryBlock withSession, plain;
    processor.getStateInformation (withSession);
    StatePersistence::save (processor.getValueTreeState(), plain);
    EXPECT_EQ (withSession, plain);
}

TEST (EditSessionFixture, AStateSavedByTheReleaseBeforeLoadsUnchanged)
{
    juce::ScopedJuceInitialiser_GUI init;
    juce::MemoryBlock blob;
    ASSERT_TRUE (juce::File (MBC_FIXTURES_DIR "/state-1.1.3.bin").loadFileAsData (blob));

    Tarvex_mbcAudioProcessor processor (nullptr, {});
    processor.setUseSidechain (true); // that release had no key input: loading turns it off
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FALSE (processor.getUseSidechain());

    // The values it was saved with (mbc-render --set ... --save-state).
    const std::pair<const char*, float> expected[] = {
        { "InputGain", -3.5f }, { "OutputGain", 2.25f }, { "NumBands", 3.0f }, { "WetMix", 80.0f },
        { "Crossover1", 150.0f }, { "Crossover2", 1800.0f }, { "Crossover3", 10000.0f },
        { "Band1Threshold", -30.5f }, { "Band1Ratio", 4.0f }, { "Band2Gain", 3.2f }, { "Band2Attack", 12.0f },
        { "Band3Release", 250.0f }, { "Band3Solo", 1.0f }, { "Band4Bypass", 1.0f }, { "Band4Threshold", -24.0f },
        { "Band1Attack", 30.0f }, { "Band1Release", 80.0f },
    };
    const auto settings = SettingsRecord::read (processor);
    for (auto [id, value] : expected)
    {
        int i = 0;
        while (juce::String (SettingsRecord::id (i)) != id)
            ++i;
        EXPECT_NEAR (SettingsRecord::get (settings, i), value, 1.0e-5f) << id;
    }

    // Nothing to compare and no preset name: it saves the same text back,
    // with the sidechain switch (off) appended to the parameters.
    const juce::String text (static_cast<const char*> (blob.getData()) + 9, blob.getSize() - 10);
    const auto expectedText = text.replace ("</PARAMETERS>", "<PARAM id=\"UseSidechain\" value=\"0.0\"/></PARAMETERS>");
    juce::MemoryBlock again;
    processor.getStateInformation (again);
    ASSERT_EQ (again.getSize(), (size_t) expectedText.getNumBytesAsUTF8() + 10);
    EXPECT_EQ (juce::String (static_cast<const char*> (again.getData()) + 9, again.getSize() - 10), expectedText);
    EXPECT_EQ (std::memcmp (again.getData(), blob.getData(), 5), 0);
    EXPECT_EQ (processor.getEditSession().loadedPreset().name, "");
    EXPECT_FALSE (processor.getEditSession().isEdited());
}

TEST_F (EditSessionTest, AUserPresetNamedInAStateIsReadBackOnTheMessageThread)
{
    session.setRelease (2, 300.0f);
    ASSERT_TRUE (session.saveAs ("Slow", false).wasOk());
    session.setRelease (2, 400.0f); // edited since saved
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    // A host restoring on a thread of its own.
    Tarvex_mbcAudioProcessor other (nullptr, {});
    std::thread host ([&] { other.setStateInformation (saved.getData(), (int) saved.getSize()); });
    host.join();
    runMessageLoop (50);
    auto& restored = other.getEditSession();
    EXPECT_EQ (restored.loadedPreset().name, "Slow");
    EXPECT_TRUE (restored.loadedPreset().known);
    EXPECT_TRUE (restored.isEdited());
    restored.revert();
    EXPECT_FLOAT_EQ (other.getRelease (2), 300.0f);
}

// A host that restores and then destroys instances on a thread of its own
// while the message thread runs: the preset names read back there must never
// reach an instance already gone (AddressSanitizer reports it if they do).
TEST_F (EditSessionTest, AnInstanceDestroyedOnTheHostsThreadIsNeverReachedAfterwards)
{
    ASSERT_TRUE (session.saveAs ("Slow", false).wasOk());
    session.setRelease (2, 400.0f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int i = 0; i < 60; ++i)
        {
            auto other = std::make_unique<Tarvex_mbcAudioProcessor> (nullptr, juce::String());
            other->setStateInformation (saved.getData(), (int) saved.getSize());
            std::this_thread::sleep_for (std::chrono::microseconds (50 * (i % 7)));
            other.reset();
        }
        done = true;
    });
    while (! done)
        runMessageLoop (1);
    host.join();
    runMessageLoop (20);
}
