// A component that owns the OpenGL context and holds a spectrum panel wired
// the way the main panel wires it, over a FakeParamManager: for the lifecycle
// tests and the spectrum benchmark.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/FakeParamManager.h"
#include "spectrum/MBCSpectrumPanel.h"
#include "spectrum/OpenGLManager.h"

namespace mbctest
{
    struct SpectrumHost : juce::Component, OpenGLManager
    {
        SpectrumHost (FakeParamManager& p, juce::Rectangle<int> bounds, juce::Rectangle<int> view) : pm (p)
        {
            setBounds (bounds);
            addAndMakeVisible (panel);
            panel.setBounds (view);
            panel.setParamManager (&pm);
            panel.getDrawer().setParamManager (&pm);
            panel.getDrawer().registerWithManagerAbove (panel);
            pm.broadcaster.addActionListener (&panel.getDrawer());
            pm.broadcaster.addActionListener (&panel);
            attachContext (*this);
            for (auto* word : { "NumBands", "Crossover", "BandGain", "MonitoringOff" })
                pm.broadcaster.sendActionMessage (word);
        }

        ~SpectrumHost() override
        {
            pm.broadcaster.removeActionListener (&panel);
            pm.broadcaster.removeActionListener (&panel.getDrawer());
            detachContext();
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

        FakeParamManager& pm;
        MBCSpectrumPanel panel;
    };
}
