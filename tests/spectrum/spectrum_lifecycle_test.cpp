// The spectrum view inside a component that owns the OpenGL context, as the
// main panel does: it renders on JUCE's render thread, stops rendering when
// idle, and can be torn down while the render thread is drawing.
#include <gtest/gtest.h>

#include "GLTestContext.h"
#include "SpectrumHost.h"
#include "editor/Theme.h"
#include "spectrum/SpectrumAxes.h"
#include "tools/mbc-screenshot/WindowGrab.h"

using mbctest::FakeParamManager;

namespace
{
    struct SpectrumLifecycleTest : mbctest::GuiTest
    {
        void SetUp() override { Theme::reload(); }
    };

    // The view at its size in a 600 x 300 window.
    struct Host : mbctest::SpectrumHost
    {
        explicit Host (FakeParamManager& p) : SpectrumHost (p, { 0, 0, 600, 300 }, { 20, 20, 544, 248 }) {}
    };

    // Plays the processor's part: a meter frame ("Monitoring") every 10 ms.
    struct FakeAudio : juce::Timer
    {
        explicit FakeAudio (FakeParamManager& p) : pm (p) { startTimer (10); }
        ~FakeAudio() override { stopTimer(); }
        void timerCallback() override { pm.broadcaster.sendActionMessage ("Monitoring"); }
        FakeParamManager& pm;
    };
}

TEST_F (SpectrumLifecycleTest, RendersWhileFramesArriveAndStopsWhenIdle)
{
    FakeParamManager pm;
    pm.setSineHistory (1000.0, 0.3, 48000);
    auto host = std::make_unique<Host> (pm);
    host->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    host->setVisible (true);

    auto& drawer = host->panel.getDrawer();
    ASSERT_TRUE (mbctest::pumpUntil ([&] { return ! drawer.dirty; })) << "the picture was never rendered";

    {
        FakeAudio audio (pm);
        const int before = drawer.getNewestLayer();
        mbctest::pumpUntil ([] { return false; }, 500);
        EXPECT_NE (drawer.getNewestLayer(), before) << "no spectrum analysed while frames arrive";
        EXPECT_TRUE (drawer.isMonitoring());
    }

    // Without frames the countdown ends, one last render draws the curves, then nothing.
    mbctest::pumpUntil ([] { return false; }, 300);
    EXPECT_FALSE (drawer.isMonitoring());
    const int layer = drawer.getNewestLayer();
    const int frames = host->getFramesRendered();
    mbctest::pumpUntil ([] { return false; }, 300);
    EXPECT_FALSE (drawer.dirty);
    EXPECT_EQ (drawer.getNewestLayer(), layer);
    EXPECT_EQ (host->getFramesRendered(), frames) << "frames while nothing changes";
}

TEST_F (SpectrumLifecycleTest, ClosingWhileTheRenderThreadDrawsNeitherHangsNorCrashes)
{
    FakeParamManager pm;
    pm.setSineHistory (440.0, 0.5, 44100);
    for (int round = 0; round < 50; ++round)
    {
        auto host = std::make_unique<Host> (pm);
        host->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        host->setVisible (true);
        FakeAudio audio (pm);
        mbctest::pumpUntil ([] { return false; }, 20 + (round % 7) * 15);
        host.reset();
    }
    SUCCEED();
}

// The window shows the spectrum picture beneath its components, at the
// panel's place: what the screen shows there is the picture's own colours
// (exact band colours below the curve, the background grey above it) right up
// to the panel's edges, and the host's grey just outside them, at either scale.
TEST_F (SpectrumLifecycleTest, TheWindowShowsThePictureAtThePanelsPlace)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        juce::Desktop::getInstance().setGlobalScaleFactor (scale);
        FakeParamManager pm; // four bands, gains 0 .. 3 dB: the curve lies in the upper third
        auto host = std::make_unique<Host> (pm);
        host->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        host->setVisible (true);
        const auto view = host->panel.getBounds(); // 20, 20, 544 x 248

        std::vector<std::uint32_t> pixels;
        int w = 0, h = 0;
        auto at = [&] (int x, int y) { return juce::Colour (pixels[(size_t) (y * w + x)]).withAlpha (1.0f); };
        auto grab = [&] {
            return grabXWindow ((unsigned long) (juce::pointer_sized_uint) host->getPeer()->getNativeHandle(), w, h, pixels)
                   && w == juce::roundToInt (600 * scale) && h == juce::roundToInt (300 * scale);
        };
        // Columns between grid lines (and away from the crossovers at 200, 1000 and 5000 Hz), one per band.
        const double bandHz[] { 150.0, 700.0, 3000.0, 7000.0 };
        auto column = [&] (double hz) { return juce::roundToInt ((view.getX() + SpectrumAxes::FrequencyToX (hz) * view.getWidth()) * scale); };
        const int bottom = juce::roundToInt ((float) view.getBottom() * scale) - 1;
        const auto bandColour = [] (int b) { return Theme::bandColour (b, b == 0 ? "selected" : "idle"); };
        ASSERT_TRUE (mbctest::pumpUntil ([&] { return grab() && at (column (bandHz[0]), bottom) == bandColour (0); }))
            << "the picture never reached the window";

        const auto outside = juce::Colours::darkgrey;
        for (int b = 0; b < 4; ++b)
        {
            SCOPED_TRACE (b);
            const int x = column (bandHz[b]);
            EXPECT_EQ (at (x, bottom).toString(), bandColour (b).toString()) << "below the curve";
            EXPECT_EQ (at (x, bottom + 1).toString(), outside.toString()) << "below the panel";
            const int aboveCurve = juce::roundToInt ((view.getY() + 40) * scale);
            EXPECT_NEAR (at (x, aboveCurve).getRed(), 26, 1) << "above the curve";
            EXPECT_EQ (at (x, aboveCurve).getRed(), at (x, aboveCurve).getBlue());
        }
        const int left = juce::roundToInt ((float) view.getX() * scale), right = juce::roundToInt ((float) view.getRight() * scale) - 1;
        EXPECT_EQ (at (left, bottom).toString(), bandColour (0).toString());
        EXPECT_EQ (at (left - 1, bottom).toString(), outside.toString());
        EXPECT_EQ (at (right, bottom).toString(), bandColour (3).toString());
        EXPECT_EQ (at (right + 1, bottom).toString(), outside.toString());

        // A change only the picture shows (no component repaints for it)
        // reaches the window too: band 3 raised to +24 dB lifts the curve
        // above the row that showed the background.
        const int x3 = column (bandHz[3]), row = juce::roundToInt ((view.getY() + 40) * scale);
        pm.setGain (3, 24.0f);
        EXPECT_TRUE (mbctest::pumpUntil ([&] { return grab() && at (x3, row) == bandColour (3); }))
            << "the new picture never reached the window";
        host.reset();
    }
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}
