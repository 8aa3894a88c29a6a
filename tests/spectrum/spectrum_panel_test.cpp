// The spectrum panel driven with mouse events through its window's peer, the
// way the windowing system delivers them; every edit must reach the
// parameter manager with the right call and transaction name.
#include <gtest/gtest.h>

#include "FakeParamManager.h"
#include "GLTestContext.h"
#include "editor/Theme.h"
#include "spectrum/MBCSpectrumPanel.h"
#include "spectrum/SpectrumAxes.h"

using mbctest::FakeParamManager;

namespace
{
    struct SpectrumPanelTest : mbctest::GuiTest
    {
        void SetUp() override { Theme::reload(); }
    };

    // The panel wired as the editor wires it, in a window of its own (no GL context).
    struct Rig : juce::ActionListener
    {
        explicit Rig (int bands, std::array<float, 3> crossovers = { 200, 2000, 10000 })
        {
            pm.numBands = bands;
            pm.crossovers = crossovers;
            panel.setParamManager (&pm);
            panel.getDrawer().setParamManager (&pm);
            pm.broadcaster.addActionListener (&panel.getDrawer());
            pm.broadcaster.addActionListener (&panel);
            panel.addActionListener (this);
            window.setSize (544, 248);
            window.addAndMakeVisible (panel);
            window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            window.setVisible (true);
            for (auto* word : { "NumBands", "Crossover", "BandSolo", "BandBypass", "MonitoringOff" })
                pm.broadcaster.sendActionMessage (word);
            pump();
            pm.calls.clear();
        }

        ~Rig() override
        {
            pm.broadcaster.removeAllActionListeners();
            window.removeFromDesktop();
        }

        void actionListenerCallback (const juce::String& m) override { selections.add (m); }
        static void pump() { mbctest::pumpUntil ([] { return false; }, 30); }

        // Mouse events through the peer, with time passing between them.
        void send (juce::Point<float> p, bool buttonDown)
        {
            time += 150;
            auto* peer = window.getPeer();
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, window.getLocalPoint (&panel, p),
                                    buttonDown ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
            pump();
        }
        void move (float x, float y) { send ({ x, y }, false); }
        void press (float x, float y) { send ({ x, y }, true); }
        void release (float x, float y) { send ({ x, y }, false); }
        void click (float x, float y) { press (x, y); release (x, y); }

        // Centre of dragger i's handle, in panel coordinates.
        juce::Point<float> handleCentre (int i)
        {
            auto& d = panel.getCrossoverDragger (i);
            return d.getHandle().getCentre() + d.getPosition().toFloat();
        }
        float pixelOf (double hz) const { return (float) (SpectrumAxes::FrequencyToX (hz) * 544.0); }

        void dragHandle (int i, float toX)
        {
            const auto from = handleCentre (i);
            press (from.x, from.y);
            send ({ (from.x + toX) / 2, from.y }, true);
            send ({ toX, from.y }, true);
            release (toX, from.y);
        }

        FakeParamManager pm;
        MBCSpectrumPanel panel;
        juce::Component window;
        juce::StringArray selections;
        juce::int64 time = juce::Time::currentTimeMillis();
    };

    float hzAt (float pixel) { return (float) SpectrumAxes::XToFrequency (pixel / 544.0); }
}

TEST_F (SpectrumPanelTest, HoverShowsTheBandAndItsButtons)
{
    Rig rig (4);
    struct Case { float x; int band; };
    for (auto c : { Case { 30, 0 }, Case { 150, 1 }, Case { 350, 2 }, Case { 500, 3 } })
    {
        rig.move (c.x, 100);
        EXPECT_EQ (rig.panel.getHoveredBand(), c.band) << c.x;
        EXPECT_EQ (rig.panel.getDrawer().getHoveredBand(), c.band);
        for (int b = 0; b < 4; ++b)
        {
            EXPECT_EQ (rig.panel.getSoloButton (b).isVisible(), b == c.band) << "solo " << b << " at " << c.x;
            EXPECT_EQ (rig.panel.getBypassButton (b).isVisible(), b == c.band) << "bypass " << b << " at " << c.x;
        }
    }

    // Leaving the panel: no band, only buttons that are on stay.
    rig.pm.solo[1] = true;
    rig.pm.broadcaster.sendActionMessage ("BandSolo");
    rig.pump();
    rig.move (600, 100);
    EXPECT_EQ (rig.panel.getHoveredBand(), -1);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ (rig.panel.getSoloButton (b).isVisible(), b == 1) << b;
        EXPECT_FALSE (rig.panel.getBypassButton (b).isVisible()) << b;
    }
}

TEST_F (SpectrumPanelTest, CrossoverDragsStopAtTheirLimits)
{
    struct Case
    {
        const char* name;
        int bands, dragger;
        float toX;
        std::function<float (Rig&)> stopPixel;
    };
    const Case cases[] {
        { "far left stops at x = 10", 4, 0, -200.0f, [] (Rig&) { return 10.0f; } },
        { "past the next dragger stops one dragger width before it", 4, 0, 400.0f,
          [] (Rig& r) { return (float) (r.panel.getCrossoverDragger (1).getX() - 80); } },
        { "back past the previous dragger stops at its right edge", 4, 2, 20.0f,
          [] (Rig& r) { return (float) r.panel.getCrossoverDragger (1).getRight(); } },
        { "last active crossover stops at W - 80", 2, 0, 700.0f, [] (Rig&) { return 544.0f - 80.0f; } },
        { "middle crossover of three bands is the last active one", 3, 1, 700.0f, [] (Rig&) { return 544.0f - 80.0f; } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.bands);
        const float stop = c.stopPixel (rig);
        rig.dragHandle (c.dragger, c.toX);

        EXPECT_NEAR (rig.pm.crossovers[(size_t) c.dragger], hzAt (stop), 0.02f);
        ASSERT_GE (rig.pm.calls.size(), 3);
        EXPECT_EQ (rig.pm.calls[0], "begin Change Crossover");
        EXPECT_TRUE (rig.pm.calls[1].startsWith ("setCrossover" + juce::String (c.dragger) + " "));
        EXPECT_EQ (rig.pm.calls[rig.pm.calls.size() - 1], "end");
        // The dragger followed the "Crossover" message: its handle centre on the crossover's pixel.
        EXPECT_NEAR (rig.handleCentre (c.dragger).x, (int) rig.pixelOf (rig.pm.crossovers[(size_t) c.dragger]), 1.0f);
    }
    // The far-left case is 11.7 Hz, the far-right one 11.58 kHz.
    EXPECT_NEAR (hzAt (10), 11.69f, 0.01f);
    EXPECT_NEAR (hzAt (464), 11580.0f, 10.0f);
}

TEST_F (SpectrumPanelTest, DoubleClickResetsACrossoverToItsDefault)
{
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        Rig rig (4, { 150, 3000, 12000 });
        const auto h = rig.handleCentre (i);
        rig.click (h.x, h.y);
        rig.click (h.x, h.y);
        EXPECT_EQ (rig.pm.crossovers[(size_t) i], MBCSpectrumPanel::defaultCrossovers[i]);
        EXPECT_FALSE (rig.panel.getCrossoverDragger (i).isHandleGrabbed());
    }
    EXPECT_EQ (MBCSpectrumPanel::defaultCrossovers[1], 2000.0f);
}

TEST_F (SpectrumPanelTest, AddButtonWithOneAndThreeBands)
{
    {
        SCOPED_TRACE ("one band: anywhere, centred at W/2; a click makes two bands");
        Rig rig (1);
        rig.move (100, 100);
        auto& add = rig.panel.getAddBandButton();
        ASSERT_TRUE (add.isVisible());
        EXPECT_EQ (add.getX(), 544 / 2 - 8);
        rig.click ((float) add.getBounds().getCentreX(), (float) add.getBounds().getCentreY());
        EXPECT_EQ (rig.pm.numBands, 2);
        EXPECT_NEAR (rig.pm.crossovers[0], hzAt ((float) (544 / 2 - 8)), 0.02f);
        EXPECT_TRUE (rig.pm.calls.contains ("begin Add Band"));
        EXPECT_EQ (rig.pm.calls[rig.pm.calls.size() - 1], "end");
    }
    {
        SCOPED_TRACE ("three bands: only over band 2 with crossover 2 below 8 kHz");
        Rig rig (3);
        rig.move (150, 100);
        EXPECT_FALSE (rig.panel.getAddBandButton().isVisible());
        rig.move (400, 100);
        EXPECT_TRUE (rig.panel.getAddBandButton().isVisible());
        rig.pm.crossovers[1] = 9000.0f;
        rig.pm.broadcaster.sendActionMessage ("Crossover");
        rig.pump();
        rig.move (500, 100);
        EXPECT_FALSE (rig.panel.getAddBandButton().isVisible());
    }
    {
        SCOPED_TRACE ("four bands: never");
        Rig rig (4);
        for (float x : { 20.0f, 150.0f, 350.0f, 520.0f })
        {
            rig.move (x, 100);
            EXPECT_FALSE (rig.panel.getAddBandButton().isVisible()) << x;
        }
    }
}

TEST_F (SpectrumPanelTest, RemoveButtonNearTheLastCrossover)
{
    Rig rig (3);
    const float last = (float) rig.panel.getCrossoverDragger (1).getX();
    rig.move (last - 60, 60);
    EXPECT_FALSE (rig.panel.getRemoveBandButton().isVisible());
    rig.move (last + 30, 60);
    auto& remove = rig.panel.getRemoveBandButton();
    ASSERT_TRUE (remove.isVisible());
    EXPECT_EQ (remove.getX(), (int) rig.pixelOf (2000) + 8);

    rig.click ((float) remove.getBounds().getCentreX(), (float) remove.getBounds().getCentreY());
    EXPECT_EQ (rig.pm.numBands, 2);
    EXPECT_TRUE (rig.pm.calls.contains ("begin Remove Band"));
    EXPECT_TRUE (rig.pm.calls.contains ("setNumBands 2.00"));
    EXPECT_FALSE (rig.panel.getCrossoverDragger (1).isVisible()) << "the dragger goes with its band";
}

TEST_F (SpectrumPanelTest, BypassButtonSelectsItsBandAndSetsBypass)
{
    Rig rig (4);
    rig.move (350, 100);
    auto& bypass = rig.panel.getBypassButton (2);
    ASSERT_TRUE (bypass.isVisible());
    rig.click ((float) bypass.getBounds().getCentreX(), (float) bypass.getBounds().getCentreY());
    EXPECT_TRUE (rig.selections.contains ("SelectBand2"));
    EXPECT_TRUE (rig.pm.bypass[2]);
    EXPECT_TRUE (rig.pm.calls.contains ("setBypass2 1.00"));
    EXPECT_FALSE (rig.pm.calls.contains ("begin Change Crossover"));

    auto& solo = rig.panel.getSoloButton (2);
    rig.click ((float) solo.getBounds().getCentreX(), (float) solo.getBounds().getCentreY());
    EXPECT_TRUE (rig.pm.solo[2]);
}

TEST_F (SpectrumPanelTest, NumBandsShowsOneDraggerPerCrossover)
{
    Rig rig (4);
    for (int bands : { 2, 1, 3, 4 })
    {
        rig.pm.numBands = bands;
        rig.pm.broadcaster.sendActionMessage ("NumBands");
        rig.pump();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (rig.panel.getCrossoverDragger (i).isVisible(), i < bands - 1) << bands << " bands, dragger " << i;
    }
}

TEST_F (SpectrumPanelTest, ClickOnABandSelectsIt)
{
    Rig rig (4);
    rig.click (150, 60);
    rig.click (500, 60);
    EXPECT_EQ (rig.selections.joinIntoString (","), "SelectBand1,SelectBand3");
}

TEST_F (SpectrumPanelTest, WithoutAnOpenGLContextItPaintsBlackAndHidesTheNotice)
{
    Rig rig (4);
    const auto shot = rig.panel.createComponentSnapshot (rig.panel.getLocalBounds());
    EXPECT_EQ (shot.getPixelAt (5, 100), juce::Colours::black);
    EXPECT_EQ (shot.getPixelAt (300, 5), juce::Colours::black);
    for (auto* child : rig.panel.getChildren())
    {
        if (child->getName() == "mMonitoringNotice")
        {
            EXPECT_FALSE (child->isVisible());
        }
    }
}
