// The whole editor: creates every control, lays them out with flex boxes sized
// from the theme, paints the background, outlines and meter scales, follows
// the processor's action messages and writes every edit through
// MBCParamManager. Owns the editor's OpenGL context (OpenGLManager base).
// Message thread only.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "about/AboutPanel.h"
#include "about/LogoComponent.h"
#include "editor/CustomSubComponent.h"
#include "editor/DecibelField.h"
#include "editor/BandStatus.h"
#include "editor/RelativeSlider.h"
#include "editor/ThresholdScale.h"
#include "editor/ValueSpinner.h"
#include "processor/MBCParamManager.h"
#include "spectrum/MBCSpectrumPanel.h"
#include "spectrum/OpenGLManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MBCLookAndFeel;

class MBCPanel : public juce::Component,
                 public OpenGLManager,
                 public juce::ActionListener,
                 public juce::ChangeListener,
                 public juce::Slider::Listener,
                 public juce::Button::Listener
{
public:
    MBCPanel();
    ~MBCPanel() override;

    // Set once by the editor, before any action message arrives.
    void setParamManager (MBCParamManager* manager);
    MBCParamManager* getParamManager() const noexcept { return paramManager; }
    MBCAboutPanel& getAboutPanel() noexcept { return aboutPanel; }

    int getSelectedBand() const { return selectedBand; }
    juce::Colour getSelectionColour() const { return selectionColour; }
    juce::Colour getBorderColour() const { return borderColour; }
    MBCSpectrumPanel& getSpectrumPanel() { return spectrumPanel; }
    const MBCSpectrumPanel& getSpectrumPanel() const { return spectrumPanel; }
    juce::Component& getBandControlsArea() { return bandControlsArea; }
    juce::Component& getBandPointer() { return bandPointer; }
    MBCLookAndFeel& getSharedLookAndFeel() { return *lookAndFeel; }
    // Least time between two meter frames shown: more when every frame is
    // rasterised on the CPU.
    juce::uint32 getMeterIntervalMs() const { return rendersInSoftware() ? softwareMeterIntervalMs : meterIntervalMs; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    // Controls the window places over the logo strip; Tab reaches them after the logo.
    std::vector<juce::Component*> stripFocusOrder;

    void actionListenerCallback (const juce::String& message) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    // The theme's colours, fonts and sizes onto every component, then a layout pass.
    void applyTheme();

    static constexpr int numTrailLayers = 40;

private:
    bool closing = false; // set first in the destructor: focus stays put while members go
    void layOut();
    void selectBand (int band);
    void updateBandColours();
    void positionBandPointer();
    void updateMeters();
    void hideMeters();
    void transactionStep (ValueSpinner& spinner, const char* name);
    void paintDecibelScale (juce::Graphics&);
    void paintThresholdTicks (juce::Graphics&);

    // First member, so that it goes last: holds the shared look and feel
    // (made JUCE's default) and reloads the theme, before any control exists.
    struct SharedStyle
    {
        SharedStyle();
        ~SharedStyle();
        MBCLookAndFeel* lookAndFeel;
    };
    SharedStyle style;

    int selectedBand = 0;
    MBCParamManager* paramManager = nullptr;
    juce::Component* gestureSource = nullptr;
    MBCLookAndFeel* lookAndFeel = nullptr;
    juce::uint32 lastMeterTime = 0;
    static constexpr juce::uint32 meterIntervalMs = 46, softwareMeterIntervalMs = 66;
    juce::Colour selectionColour { juce::Colours::black };
    juce::Colour borderColour { juce::Colours::black };

    // Layout boxes (not children) and painted overlays.
    juce::Component leftPanel;
    CustomSubComponent rightArea { CustomSubComponent::Kind::rightArea };
    juce::Component bandControlsArea;
    CustomSubComponent bandPointer { CustomSubComponent::Kind::bandPointer };
    juce::Component separator;
    juce::Component bottomSpacer;
    MBCAboutPanel aboutPanel; // a child only while open

public:
    // The controls, in creation (and stacking) order.
    MBCLogoComponent logo;
    juce::Label ratioLabel, attackLabel, releaseLabel, thresholdLabel;
    RelativeSlider thresholdSlider;
    juce::Label gainLabel;
    MBCSpectrumPanel spectrumPanel;
    ValueSpinner ratioSpinner, attackSpinner, releaseSpinner, gainSpinner;
    juce::TextButton toggleCenter, toggleLFE, toggleOther;
    juce::Label focusEater;
    RelativeSlider inputGainSlider;
    juce::Label inputGainLabel;
    RelativeSlider outputGainSlider;
    juce::Label outputGainLabel;
    juce::Label wetMixLabel;
    ValueSpinner wetMixSpinner;
    juce::TextButton limitToggle, sidechainToggle;
    juce::Label processChannelsLabel;
    DecibelField inputGainEditor { { TypedValueParser::Unit::decibels, -100.0, 24.0, true } };
    DecibelField outputGainEditor { { TypedValueParser::Unit::decibels, -100.0, 24.0, true } };
    DecibelField thresholdEditor { { TypedValueParser::Unit::decibels, -100.0, 24.0, false } };
    BandStatus bandStatus;
    ThresholdScale thresholdScale { thresholdSlider };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBCPanel)
};
