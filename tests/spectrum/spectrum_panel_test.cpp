// The spectrum panel driven with mouse events through its window's peer, the
// way the windowing system delivers them; every edit must reach the
// parameter manager with the right call and transaction name.
#include <gtest/gtest.h>

#include "FakeParamManager.h"
#include "GLTestContext.h"
#include "editor/Theme.h"
#include "spectrum/GridLabels.h"
#include "spectrum/MBCSpectrumPanel.h"
#include "spectrum/SpectrumAxes.h"

using mbctest::FakeParamManager;

namespace
{
    // Each test gets a fresh reload of the theme, because the panel's colours and fonts, and the
    // grid labels the text-layout test measures, come from it.
    struct SpectrumPanelTest : mbctest::GuiTest
    {
        void SetUp() override { Theme::reload(); }
    };

    // The panel wired as the editor wires it, in a window of its own (no GL context).
    struct Rig : juce::ActionListener
    {
        // Defaults to crossovers 200 Hz, 2 kHz and 10 kHz; with fewer than four bands the unused
        // entries stay in the array but are inactive.
        explicit Rig (int bands, std::array<float, 3> crossovers = { 200, 2000, 10000 })
        {
            pm.numBands = bands;
            pm.crossovers = crossovers;
            // The panel and its drawer each get the parameter manager, and both listen to its
            // broadcaster, so a parameter message updates the hover logic and the picture alike.
            panel.setParamManager (&pm);
            panel.getDrawer().setParamManager (&pm);
            pm.broadcaster.addActionListener (&panel.getDrawer());
            pm.broadcaster.addActionListener (&panel);
            panel.addActionListener (this);
            window.setSize (544, 248);
            window.addAndMakeVisible (panel);
            window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            window.setVisible (true);
            // Replays every state message once so the panel and drawer match the manager's fields
            // before any event arrives; "MonitoringOff" starts the drawer idle.
            for (auto* word : { "NumBands", "Crossover", "BandSolo", "BandBypass", "MonitoringOff" })
                pm.broadcaster.sendActionMessage (word);
            // Action messages are delivered asynchronously on the message thread, so they must be
            // pumped before the record of calls is cleared, or late calls would leak into the
            // test's own checks.
            pump();
            pm.calls.clear();
        }

        ~Rig() override
        {
            // Members are destroyed after this body in reverse order, the panel before the
            // manager, so the broadcaster must drop its listener pointers first or it would keep a
            // pointer to a destroyed panel.
            pm.broadcaster.removeAllActionListeners();
            window.removeFromDesktop();
        }

        // Records the panel's own action messages, such as "SelectBand2", so tests can check band
        // selections without a main panel.
        void actionListenerCallback (const juce::String& m) override { selections.add (m); }
        // Thirty milliseconds of message-loop time lets posted messages, timers and repaints run
        // after each event.
        static void pump() { mbctest::pumpUntil ([] { return false; }, 30); }

        // Mouse events through the peer, with time passing between them.
        void send (juce::Point<float> p, bool buttonDown)
        {
            // Each event is stamped 150 ms after the previous one, so a press and release pair
            // followed by another pair arrives close enough together to count as a double click.
            time += 150;
            auto* peer = window.getPeer();
            // The peer expects window coordinates, so the panel-space point is converted first; a
            // down event with the left button makes a press or a drag, and a buttonless one makes
            // a release or a plain move.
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
            // The handle rectangle is in the dragger's own coordinates; adding the dragger's
            // position puts it in panel space.
            return d.getHandle().getCentre() + d.getPosition().toFloat();
        }
        // FrequencyToX gives a fraction of the width, scaled here to the 544-pixel panel; hzAt
        // below is its inverse.
        float pixelOf (double hz) const { return (float) (SpectrumAxes::FrequencyToX (hz) * 544.0); }

        // Press, a drag through the midpoint, a drag to the target and a release, so the panel
        // sees a real drag rather than one jump.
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
        // Starts from the real clock so event times keep increasing across the whole test.
        juce::int64 time = juce::Time::currentTimeMillis();
    };

    float hzAt (float pixel) { return (float) SpectrumAxes::XToFrequency (pixel / 544.0); }
}

TEST_F (SpectrumPanelTest, HoverShowsTheBandAndItsButtons)
{
    Rig rig (4);
    struct Case { float x; int band; };
    // With the default crossovers, pixels 30, 150, 350 and 500 fall below 200 Hz, between 200 Hz
    // and 2 kHz, between 2 and 10 kHz, and above 10 kHz.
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
    // Pixel 600 lies past the 544-pixel panel, so this move leaves it.
    rig.move (600, 100);
    EXPECT_EQ (rig.panel.getHoveredBand(), -1);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ (rig.panel.getSoloButton (b).isVisible(), b == 1) << b;
        EXPECT_FALSE (rig.panel.getBypassButton (b).isVisible()) << b;
    }
}

TEST_F (SpectrumPanelTest, CrossoverDragsStopAThirdOfAnOctaveFromTheirNeighbours)
{
    // A third of an octave is a frequency ratio of about 1.26, so 2 kHz gives limits near 1587 Hz
    // below it and 2520 Hz above it.
    const float third = std::pow (2.0f, 1.0f / 3.0f);
    struct Case { const char* name; int bands, dragger; float toX, stopHz; };
    const Case cases[] {
        { "far left stops at 10 Hz", 4, 0, -200.0f, 10.0f },
        { "up past the next stops a third of an octave below it", 4, 0, 400.0f, 2000.0f / third },
        { "down past the previous stops a third of an octave above it", 4, 2, 20.0f, 2000.0f * third },
        { "the last active crossover reaches 18 kHz", 2, 0, 700.0f, 18000.0f },
        { "middle crossover of three bands is the last active one", 3, 1, 700.0f, 18000.0f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.bands);
        // Pixel -200 lies off the left edge and 700 off the right edge, so those drags test
        // clamping rather than a position inside the panel.
        rig.dragHandle (c.dragger, c.toX);

        // A 1% tolerance absorbs the pixel rounding of the drag.
        EXPECT_NEAR (rig.pm.crossovers[(size_t) c.dragger], c.stopHz, 0.01f * c.stopHz);
        ASSERT_GE (rig.pm.calls.size(), 3);
        // A drag is one undo transaction: "begin" with its name, then one or more set calls for
        // this crossover, then "end".
        EXPECT_EQ (rig.pm.calls[0], "begin Change Crossover");
        EXPECT_TRUE (rig.pm.calls[1].startsWith ("setCrossover" + juce::String (c.dragger) + " "));
        EXPECT_EQ (rig.pm.calls[rig.pm.calls.size() - 1], "end");
        // The dragger followed the "Crossover" message: its handle centre on the crossover's pixel.
        EXPECT_NEAR (rig.handleCentre (c.dragger).x, (int) rig.pixelOf (rig.pm.crossovers[(size_t) c.dragger]), 1.0f);
    }
}

// Crossover 2 dragged down to its limit, then crossover 1 touched away from
// its centre and moved: it must follow the pointer from where it was taken,
// never jump (this once moved it from 200 Hz to 115 Hz).
TEST_F (SpectrumPanelTest, ATouchedHandleKeepsWhereItWasTaken)
{
    Rig rig (4);
    // Drags crossover 2 all the way left, so it stops a third of an octave above crossover 1,
    // which itself stays at 200 Hz.
    rig.dragHandle (1, 0.0f);
    const float before = rig.pm.crossovers[0];
    // The press lands 3 pixels left and 5 below the handle centre, so a handle that jumped to the
    // pointer would change the frequency.
    const auto h = rig.handleCentre (0) + juce::Point<float> (-3.0f, 5.0f); // off the handle's centre
    rig.press (h.x, h.y);
    // A drag event at the press point itself must leave the value unchanged.
    rig.send ({ h.x, h.y }, true);
    EXPECT_EQ (rig.pm.crossovers[0], before) << "a touch moves nothing";
    // Moving right would push crossover 1 past the limit below crossover 2, so the value is
    // clamped and stays put.
    rig.send ({ h.x + 2.0f, h.y }, true);
    EXPECT_EQ (rig.pm.crossovers[0], before) << "already as close to crossover 2 as it may be";
    rig.send ({ h.x - 2.0f, h.y }, true);
    rig.release (h.x - 2.0f, h.y);
    // The pointer ends 2 pixels left of where it was pressed, so the crossover must sit 2 pixels
    // left of its starting pixel, not under the pointer.
    const float expected = hzAt (rig.pixelOf (before) - 2.0f);
    EXPECT_NEAR (rig.pm.crossovers[0], expected, 0.002f * expected);
}

TEST_F (SpectrumPanelTest, DoubleClickResetsACrossoverToItsDefault)
{
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        // Starting values that differ from the defaults, so the reset is visible.
        Rig rig (4, { 150, 3000, 12000 });
        const auto h = rig.handleCentre (i);
        rig.click (h.x, h.y);
        rig.click (h.x, h.y);
        // After a double click the handle must not be left grabbed, or the next move would drag
        // it.
        EXPECT_EQ (rig.pm.crossovers[(size_t) i], MBCSpectrumPanel::defaultCrossovers[i]);
        EXPECT_FALSE (rig.panel.getCrossoverDragger (i).isHandleGrabbed());
    }
    EXPECT_EQ (MBCSpectrumPanel::defaultCrossovers[1], 2000.0f);

    // Never past a neighbour: 12 Hz and 150 Hz, reset the first: it stops below the second.
    Rig rig (4, { 12, 150, 10000 });
    const auto h = rig.handleCentre (0);
    rig.click (h.x, h.y);
    rig.click (h.x, h.y);
    // The first default is 200 Hz, above 150 Hz, so the reset clamps to 150 / 1.26, about 119 Hz.
    EXPECT_NEAR (rig.pm.crossovers[0], 150.0f / std::pow (2.0f, 1.0f / 3.0f), 0.01f);
}

TEST_F (SpectrumPanelTest, CrossoverFrequenciesCanBeTyped)
{
    Rig rig (4);
    struct Case { const char* typed; float expected; bool refused; };
    // The cases run in order on one rig, so a refused entry expects the 3000 Hz left by the
    // previous accepted case; "30000" clamps to 10000 / 1.26, about 7937 Hz.
    const Case cases[] = {
        { "1500", 1500.0f, false },
        { "2.5k", 2500.0f, false },
        { "3 kHz", 3000.0f, false },
        { "abc", 3000.0f, true },
        { "1e4", 3000.0f, true },
        { "30000", 10000.0f / std::pow (2.0f, 1.0f / 3.0f), false }, // up to the spacing below the next
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        auto& d = rig.panel.getCrossoverDragger (1);
        const auto text = d.getTextArea().getCentre() + d.getPosition().toFloat();
        // One second between entries keeps this double click from joining the clicks of the
        // previous case.
        rig.time += 1000;
        rig.click (text.x, text.y);
        rig.click (text.x, text.y);
        auto& field = rig.panel.getFrequencyField();
        ASSERT_TRUE (field.isVisible());
        ASSERT_TRUE (field.hasKeyboardFocus (false));
        EXPECT_EQ (field.getIndex(), 1);
        // Characters go straight to the field's key handler, one key press each, then Return
        // submits.
        for (auto ch : juce::String (c.typed))
            field.keyPressed (juce::KeyPress ((int) ch, {}, ch));
        field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_NEAR (rig.pm.crossovers[1], c.expected, 0.01f);
        EXPECT_EQ (field.isRefusalShowing(), c.refused);
        EXPECT_EQ (field.isVisible(), c.refused); // refused text stays for correcting
        // Escape dismisses the refused text, so the field is hidden before the next case opens it.
        if (c.refused)
            field.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_FALSE (field.isVisible());
        rig.pump();
    }
}

TEST_F (SpectrumPanelTest, KeysMoveCrossoversAndWorkOnBands)
{
    Rig rig (3);
    auto& d = rig.panel.getCrossoverDragger (0);
    d.grabKeyboardFocus();
    using K = juce::KeyPress;
    const auto press = [] (juce::Component& c, K k) { c.getPeer()->handleKeyPress (k); };
    // Right arrow raises by a semitone: 200 Hz becomes about 211.9 Hz.
    press (d, K (K::rightKey));
    EXPECT_NEAR (rig.pm.crossovers[0], 200.0f * std::pow (2.0f, 1.0f / 12.0f), 0.01f);
    // Page Down lowers by an octave: 211.9 Hz halves to about 105.9 Hz.
    press (d, K (K::pageDownKey));
    EXPECT_NEAR (rig.pm.crossovers[0], 100.0f * std::pow (2.0f, 1.0f / 12.0f), 0.01f);
    press (d, K (K::homeKey));
    EXPECT_EQ (rig.pm.crossovers[0], 200.0f);
    // Thirty octave steps overshoot, so the value clamps a third of an octave below the 2 kHz
    // crossover, about 1587 Hz.
    for (int i = 0; i < 30; ++i)
        press (d, K (K::pageUpKey));
    EXPECT_NEAR (rig.pm.crossovers[0], 2000.0f / std::pow (2.0f, 1.0f / 3.0f), 0.01f);
    EXPECT_TRUE (rig.pm.calls.contains ("begin Change Crossover"));
    // F2 opens the text field for this crossover and moves focus to it; Escape hands focus back to
    // the handle.
    press (d, K (K::F2Key));
    EXPECT_TRUE (rig.panel.getFrequencyField().hasKeyboardFocus (false));
    press (d, K (K::escapeKey));
    EXPECT_TRUE (d.hasKeyboardFocus (false)) << "back on the handle";

    rig.panel.grabKeyboardFocus();
    rig.selections.clear();
    // On the panel, Right arrow selects the next band, reported as an action message.
    press (rig.panel, K (K::rightKey));
    rig.pump();
    EXPECT_EQ (rig.selections, juce::StringArray ({ "SelectBand1" }));
    // 's' and 'b' toggle solo and bypass of the drawer's selected band, which here stays band 0.
    press (rig.panel, K ('s', {}, 's'));
    press (rig.panel, K ('b', {}, 'b'));
    EXPECT_TRUE (rig.pm.solo[0]); // the drawer's selection is still band 0 without the main panel
    EXPECT_TRUE (rig.pm.bypass[0]);
    press (rig.panel, K (K::insertKey));
    EXPECT_EQ (rig.pm.numBands, 4);
    // With three bands the added crossover goes to the geometric mean of the last crossover and 18
    // kHz: the square root of 2000 × 18000 is about 6000 Hz.
    EXPECT_NEAR (rig.pm.crossovers[2], std::sqrt (2000.0f * 18000.0f), 1.0f);
    press (rig.panel, K ('-', {}, '-'));
    EXPECT_EQ (rig.pm.numBands, 3);
}

TEST_F (SpectrumPanelTest, CrossoverTextMovesLeftWhereTheRightSideIsTaken)
{
    Rig rig (4, { 200, 1000, 18000 });
    rig.pump();
    EXPECT_FALSE (rig.panel.getCrossoverDragger (0).isLabelOnLeft());
    // At 18 kHz the text has no room on the right, so it flips to the left of its handle.
    EXPECT_TRUE (rig.panel.getCrossoverDragger (2).isLabelOnLeft()) << "at the right edge";
    for (int i = 0; i < 3; ++i)
    {
        auto& d = rig.panel.getCrossoverDragger (i);
        const auto text = d.getTextArea() + d.getPosition().toFloat();
        EXPECT_GE (text.getX(), 0.0f);
        EXPECT_LE (text.getRight(), 544.0f);
        for (const auto& label : GridLabels::layout (544, 248, Theme::font ("grid_label_font")))
            if (label.isLevel)
                EXPECT_FALSE (label.box.toFloat().intersects (text)) << "text " << i << " runs into the level " << label.text;
        EXPECT_NEAR (rig.handleCentre (i).x, (int) rig.pixelOf (rig.pm.crossovers[(size_t) i]), 1.0f);
    }

    // In the small window's view no text runs into another text or a handle, as long as
    // the handles themselves do not overlap (a third of an octave can be 5 pixels there).
    const std::array<float, 3> settings[] = { { 200, 2000, 10000 }, { 100, 1000, 18000 }, { 500, 5000, 18000 },
                                              { 10, 1000, 1600 }, { 30, 300, 18000 }, { 100, 1000, 8000 },
                                              { 100, 1000, 12000 }, { 100, 1000, 14000 } };
    for (const auto& xo : settings)
    {
        Rig small (4, xo);
        // Shrinking the panel to 260 × 100 makes the handles crowd together, which tests the text
        // placement.
        small.panel.setSize (260, 100);
        small.pump();
        juce::RectangleList<float> taken;
        // The level numbers the display draws at its right edge.
        for (const auto& label : GridLabels::layout (260, 100, Theme::font ("grid_label_font")))
            if (label.isLevel)
                taken.addWithoutMerging (label.box.toFloat());
        for (int i = 0; i < 3; ++i)
        {
            auto& d = small.panel.getCrossoverDragger (i);
            taken.addWithoutMerging (d.getHandle() + d.getPosition().toFloat());
        }
        for (int i = 0; i < 3; ++i)
        {
            auto& d = small.panel.getCrossoverDragger (i);
            // Only the width of the drawn frequency text is kept, taken from the side the label
            // sits on, so the empty part of the text area does not count as a collision.
            const float width = d.font.getStringWidthFloat (CrossoverDragger::frequencyText (d.frequency));
            auto text = d.getTextArea() + d.getPosition().toFloat();
            text = d.isLabelOnLeft() ? text.removeFromRight (width) : text.removeFromLeft (width);
            SCOPED_TRACE (juce::String (xo[0]) + " " + juce::String (xo[1]) + " " + juce::String (xo[2]) + ", text " + juce::String (i));
            EXPECT_FALSE (taken.intersects (text));
            // Each text becomes taken space in turn, so every later text is also checked against
            // the earlier ones.
            taken.addWithoutMerging (text);
        }
    }
}

TEST_F (SpectrumPanelTest, AddButtonWithOneAndThreeBands)
{
    {
        SCOPED_TRACE ("one band: anywhere, centred at W/2; a click makes two bands");
        Rig rig (1);
        rig.move (100, 100);
        auto& add = rig.panel.getAddBandButton();
        ASSERT_TRUE (add.isVisible());
        // 544 / 2 - 8 = 264.
        EXPECT_EQ (add.getX(), 544 / 2 - 8);
        rig.click ((float) add.getBounds().getCentreX(), (float) add.getBounds().getCentreY());
        EXPECT_EQ (rig.pm.numBands, 2);
        // The new crossover lands on the frequency at the button's x position, pixel 264.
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
        // Moving crossover 2 to 9 kHz, above the 8 kHz limit, must hide the button on the next
        // move.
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
    // With three bands, dragger 1 holds the last active crossover.
    const float last = (float) rig.panel.getCrossoverDragger (1).getX();
    rig.move (last - 60, 60);
    EXPECT_FALSE (rig.panel.getRemoveBandButton().isVisible());
    rig.move (last + 30, 60);
    auto& remove = rig.panel.getRemoveBandButton();
    ASSERT_TRUE (remove.isVisible());
    // The button sits 8 pixels right of the 2 kHz crossover's pixel.
    EXPECT_EQ (remove.getX(), (int) rig.pixelOf (2000) + 8);

    rig.click ((float) remove.getBounds().getCentreX(), (float) remove.getBounds().getCentreY());
    EXPECT_EQ (rig.pm.numBands, 2);
    EXPECT_TRUE (rig.pm.calls.contains ("begin Remove Band"));
    // The band count is sent as a parameter value, written with two decimals.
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
    // The click must land on the button alone and start no crossover drag beneath it.
    EXPECT_FALSE (rig.pm.calls.contains ("begin Change Crossover"));

    auto& solo = rig.panel.getSoloButton (2);
    rig.click ((float) solo.getBounds().getCentreX(), (float) solo.getBounds().getCentreY());
    EXPECT_TRUE (rig.pm.solo[2]);
}

TEST_F (SpectrumPanelTest, NumBandsShowsOneDraggerPerCrossover)
{
    Rig rig (4);
    // The order covers shrinking to one band and growing back, so draggers must both hide and
    // reappear.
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
    // Pixel 150 lies in band 1 and pixel 500 in band 3; each click selects exactly once, in order.
    rig.click (150, 60);
    rig.click (500, 60);
    EXPECT_EQ (rig.selections.joinIntoString (","), "SelectBand1,SelectBand3");
}

TEST_F (SpectrumPanelTest, WithoutAnOpenGLContextItPaintsBlackAndHidesTheNotice)
{
    Rig rig (4);
    const auto shot = rig.panel.createComponentSnapshot (rig.panel.getLocalBounds());
    // With no OpenGL context the panel paints black, sampled at one point near the left edge and
    // one near the top.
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
