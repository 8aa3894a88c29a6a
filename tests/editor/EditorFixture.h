// An editor on a desktop window, over a FakeParamManager, with the opening
// burst of action messages delivered and the recorded calls cleared.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editor/PluginEditor.h"
#include "FakeParamManager.h"
#include "GuiTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace mbctest
{
// The smallest processor an editor can belong to.
struct NullProcessor : juce::AudioProcessor
{
    // Every override does nothing or returns a constant, so the editor under test belongs to a
    // processor with no audio, programs or saved state.
    const juce::String getName() const override { return "null"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // It offers no editor of its own, because the fixture builds the editor directly from this
    // processor.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

class EditorFixture : public ::testing::Test
{
protected:
    // The editor goes on the desktop and to the front. The 150 ms pump delivers the messages sent
    // as it opens before the recorded calls are cleared, so each test sees only the calls it
    // causes.
    void SetUp() override
    {
        editor = std::make_unique<Tarvex_mbcAudioProcessorEditor> (processor, params);
        editor->setTopLeftPosition (50, 50);
        editor->addToDesktop (testWindowStyle);
        editor->setVisible (true);
        editor->toFront (true);
        pumpMessages (150);
        params.calls.clear();
    }

    // The editor is destroyed before the pump, so any messages its teardown posts are handled
    // while the processor and params still exist.
    void TearDown() override
    {
        editor.reset();
        pumpMessages (20);
    }

    MBCPanel& panel() { return editor->getPanel(); }

    // These members are declared before editor, so they are built before it and destroyed after
    // it, because members are destroyed in reverse order. The editor is built from both.
    NullProcessor processor;
    FakeParamManager params;
    std::unique_ptr<Tarvex_mbcAudioProcessorEditor> editor;
};
} // namespace mbctest
