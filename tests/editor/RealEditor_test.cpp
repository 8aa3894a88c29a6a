// The editor the built processor creates, as a host gets it, with the real
// parameters behind it and audio going through.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/MBCLookAndFeel.h"
#include "editor/PluginEditor.h"
#include "editor/Theme.h"
#include "processor/PluginProcessor.h"
#include "GuiTestSupport.h"

#include <atomic>
#include <thread>

using mbctest::pumpMessages;

namespace
{
class RealEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        editor.reset (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ourEditor = dynamic_cast<Tarvex_mbcAudioProcessorEditor*> (editor.get());
        ASSERT_NE (ourEditor, nullptr);
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (mbctest::testWindowStyle);
        editor->setVisible (true);
        pumpMessages (150);
    }

    void TearDown() override
    {
        editor.reset();
        pumpMessages (20);
    }

    juce::Component* find (const char* name)
    {
        for (auto* c : ourEditor->getPanel().getChildren())
            if (c->getName() == name)
                return c;
        return nullptr;
    }

    float parameterValue (const char* id)
    {
        return processor.getValueTreeState().getParameter (id)->convertFrom0to1 (
            processor.getValueTreeState().getParameter (id)->getValue());
    }

    Tarvex_mbcAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Tarvex_mbcAudioProcessorEditor* ourEditor = nullptr;
};
} // namespace

TEST_F (RealEditorTest, OpensAt720x480WithEveryControlInPlace)
{
    EXPECT_EQ (editor->getWidth(), 720);
    EXPECT_EQ (editor->getHeight(), 480);
    EXPECT_TRUE (editor->isResizable());
    for (auto* name : { "mLogo", "mRatioLabel", "mAttackLabel", "mReleaseLabel", "mThresholdLabel", "mThresholdSlider",
                        "mGainLabel", "mSpectrumPanel", "mRatioSpinner", "mAttackSpinner", "mReleaseSpinner",
                        "mGainSpinner", "mFocusEater", "mInputGainSlider", "mInputGainLabel", "mOutputGainSlider",
                        "mOutputGainLabel", "mWetMixLabel", "mWetMixSpinner", "mInputGainEditor", "mOutputGainEditor",
                        "mThresholdEditor" })
    {
        auto* c = find (name);
        ASSERT_NE (c, nullptr) << name;
        EXPECT_TRUE (c->isVisible()) << name;
        if (juce::String (name) != "mFocusEater")
        {
            EXPECT_TRUE (ourEditor->getPanel().getLocalBounds().contains (c->getBounds())) << name;
        }
    }
    EXPECT_EQ (find ("mSpectrumPanel")->getBounds().getHeight(), 212);
    editor->setSize (440, 300);
    EXPECT_EQ (find ("mRatioSpinner")->getBounds().getHeight(), 30);
    EXPECT_EQ (find ("mInputGainSlider")->getWidth(), 30);
}

TEST_F (RealEditorTest, TypedThresholdReachesTheParameter)
{
    auto* field = dynamic_cast<juce::TextEditor*> (find ("mThresholdEditor"));
    ASSERT_NE (field, nullptr);
    field->grabKeyboardFocus();
    pumpMessages (20); // the desktop's focus callback is asynchronous
    ASSERT_TRUE (field->hasKeyboardFocus (false));
    mbctest::typeText (*field, "+ 12,5 dB");
    mbctest::pressKey (*field, juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (100);
    EXPECT_EQ (processor.getThreshold (0), 12.5f);
    EXPECT_NEAR (parameterValue ("Band1Threshold"), 12.5f, 1e-4f);
    EXPECT_EQ (field->getText(), "12.5dB");

    // Below the slider's -80 dB, at the first try; junk leaves it there.
    for (auto [typed, expected] : { std::pair ("-90", -90.0f), std::pair ("abc", -90.0f) })
    {
        field->grabKeyboardFocus();
        mbctest::typeText (*field, typed);
        mbctest::pressKey (*field, juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessages (100);
        EXPECT_EQ (processor.getThreshold (0), expected) << typed;
        EXPECT_EQ (field->getText(), "-90.0dB") << typed;
    }

    // A host change shows up in the controls.
    processor.setRatio (0, 8.0f);
    processor.setWetMix (40.0f);
    pumpMessages (100);
    EXPECT_EQ (static_cast<ValueSpinner*> (find ("mRatioSpinner"))->getText(), "8.0:1");
    EXPECT_EQ (static_cast<ValueSpinner*> (find ("mWetMixSpinner"))->getText(), "40.0%");
}

// The sidechain switch sets the parameter; over the spectrum the window says
// what the detectors hear: nothing shown while off, a warning while no key
// bus is connected, "key" once the host gives the key bus channels.
TEST_F (RealEditorTest, SidechainSwitchAndWhatTheDetectorsHear)
{
    auto* toggle = dynamic_cast<juce::Button*> (find ("mSidechainToggle"));
    auto* notice = dynamic_cast<SidechainNotice*> (find ("mSidechainNotice"));
    ASSERT_NE (toggle, nullptr);
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (toggle->isVisible());
    EXPECT_FALSE (notice->isVisible());

    toggle->triggerClick();
    pumpMessages (400);
    EXPECT_TRUE (processor.getUseSidechain());
    EXPECT_NEAR (parameterValue ("UseSidechain"), 1.0f, 1e-6f);
    EXPECT_TRUE (notice->isVisible());
    EXPECT_EQ (notice->getState(), SidechainNotice::State::noKey);
    EXPECT_EQ (SidechainNotice::textFor (notice->getState()), "No key connected: the bands hear silence");
    const auto spectrum = find ("mSpectrumPanel")->getBounds();
    EXPECT_TRUE (spectrum.contains (notice->getBounds())) << notice->getBounds().toString();

    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    pumpMessages (400);
    EXPECT_EQ (notice->getState(), SidechainNotice::State::key);
    EXPECT_TRUE (spectrum.contains (notice->getBounds())) << notice->getBounds().toString();

    // A host's automation turns it off: the button follows, the notice goes.
    processor.getValueTreeState().getParameter ("UseSidechain")->setValueNotifyingHost (0.0f);
    pumpMessages (400);
    EXPECT_FALSE (toggle->getToggleState());
    EXPECT_FALSE (notice->isVisible());
}

// A host's audio thread keeps playing while the window is opened and closed:
// the spectrum view renders the real output each time and closing it in the
// middle of a frame neither hangs nor crashes.
TEST (RealEditorLifecycle, OpenRunAudioCloseFiftyTimes)
{
    Tarvex_mbcAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (! stop.load())
        {
            for (int i = 0; i < 256; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.5f * (float) std::sin (phase));
            processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (5)); // about real time
        }
    });

    for (int round = 0; round < 50; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (40 + round, 40);
        editor->addToDesktop (mbctest::testWindowStyle);
        editor->setVisible (true);
        pumpMessages (20 + (round % 7) * 15);
        editor.reset();
    }
    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
