// The plug-in window: owns and sizes one MBCPanel and the preset bar in its logo strip. 720 x 480 when opened, and
// held between 440 x 300 and 4096 x 4096 whatever size a host asks for.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editor/MBCPanel.h"
#include "editor/PresetBar.h"
#include "editor/SidechainNotice.h"
#include "editor/WindowSizeMemory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class Tarvex_mbcAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    // params is the processor's editor-facing interface (normally the processor's
    // edit session); with a session the logo strip holds its preset bar.
    Tarvex_mbcAudioProcessorEditor (juce::AudioProcessor& processor, MBCParamManager& params,
                                    EditSession* session = nullptr);
    ~Tarvex_mbcAudioProcessorEditor() override;

    void resized() override;

    MBCPanel& getPanel() { return *panel; }
    PresetBar* getPresetBar() { return presetBar.get(); }
    SidechainNotice& getSidechainNotice() { return *sidechainNotice; }

    // Restores the size kept there and keeps every later size in it
    // (the Standalone app does this with its settings file).
    void rememberSize (std::unique_ptr<WindowSizeMemory>);

    static constexpr int minWidth = 440, minHeight = 300, maxSize = 4096;
    static constexpr int defaultWidth = 720, defaultHeight = 480;

private:
    juce::AudioProcessor& processor;
    std::unique_ptr<MBCPanel> panel;
    std::unique_ptr<PresetBar> presetBar; // a child of the panel, over the logo strip's right end
    std::unique_ptr<SidechainNotice> sidechainNotice; // a child of the panel, over the spectrum's corner
    std::unique_ptr<WindowSizeMemory> sizeMemory;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tarvex_mbcAudioProcessorEditor)
};
