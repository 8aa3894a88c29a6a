// The spectrum view the user works on: shows the drawer's picture, tells
// which band lies under the mouse, selects bands ("SelectBand0".."SelectBand3"
// through its own broadcaster), drags and resets the three crossovers, adds
// and removes bands and switches each band's solo and bypass. Settings are
// read and written only through MBCParamManager; changes come back as the
// processor's action messages.
//
// Message thread, except paint, which JUCE's OpenGL context calls on its
// render thread while holding the message manager lock.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editor/CrossoverDragger.h"
#include "processor/MBCParamManager.h"
#include "spectrum/CrossoverFrequencyField.h"
#include "spectrum/MBCSpectrumDrawer.h"
#include "spectrum/SpectrumKeys.h"

#include <array>
#include <memory>

class MBCSpectrumPanel : public juce::Component,
                         public juce::ActionListener,
                         public juce::ActionBroadcaster,
                         public juce::Button::Listener
{
public:
    MBCSpectrumPanel();
    ~MBCSpectrumPanel() override;

    // Set once by the editor construction, which also gives the drawer the
    // same pointer and registers the listeners.
    void setParamManager (MBCParamManager* pm) { paramManager = pm; }
    MBCParamManager* getParamManager() const noexcept { return paramManager; }

    MBCSpectrumDrawer& getDrawer() { return drawer; }
    CrossoverDragger& getCrossoverDragger (int index) { return *crossoverDraggers[(size_t) index]; }
    juce::TextButton& getSoloButton (int band) { return *soloButtons[(size_t) band]; }
    juce::TextButton& getBypassButton (int band) { return *bypassButtons[(size_t) band]; }
    juce::Button& getAddBandButton() { return addBand; }
    juce::Button& getRemoveBandButton() { return removeBand; }
    int getHoveredBand() const { return hoveredBand; }
    CrossoverFrequencyField& getFrequencyField() { return frequencyField; }

    // Crossover i to hz, kept in its range and spaced from its neighbours, as one edit.
    void moveCrossover (int i, float hz);
    // Types crossover i's frequency; fromKeyboard gives the focus back to its handle after.
    void openFrequencyField (int i, bool fromKeyboard);
    // A band above the others, its crossover at hz (below 0: in the middle of the highest band).
    void addBandAt (float hz);
    void removeHighestBand();

    static constexpr float defaultCrossovers[3] { 200.0f, 2000.0f, 10000.0f };
    static constexpr int buttonSize = 20; // solo and bypass

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void actionListenerCallback (const juce::String& message) override;
    void buttonClicked (juce::Button*) override;

private:
    void updateHover (const juce::MouseEvent&);
    void hoverChanged (const juce::MouseEvent&);
    void positionCrossovers();
    void updateBandButtons();
    int grabbedDragger (const juce::MouseEvent&) const;
    int pixelOf (float hz) const;
    std::array<float, 3> crossovers() const;
    int handleLeft (int i) const;

    MBCSpectrumDrawer drawer;
    std::array<std::unique_ptr<CrossoverDragger>, 3> crossoverDraggers;
    std::array<std::unique_ptr<juce::TextButton>, 4> soloButtons;
    std::array<std::unique_ptr<juce::TextButton>, 4> bypassButtons;
    juce::Label monitoringNotice;
    juce::ImageButton removeBand;
    juce::ImageButton addBand;
    CrossoverFrequencyField frequencyField;
    SpectrumKeys keys { *this };

    MBCParamManager* paramManager = nullptr;
    int hoveredBand = -1;
    bool nearLastCrossover = false;
    float grabOffset = 0.0f; // pointer x minus the crossover's exact x when the handle was pressed
    float grabX = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBCSpectrumPanel)
};
