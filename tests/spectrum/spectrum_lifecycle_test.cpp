// The spectrum view inside a component that owns the OpenGL context, as the
// main panel does: it renders on JUCE's render thread, stops rendering when
// idle, and can be torn down while the render thread is drawing.
#include <gtest/gtest.h>

#include "GLTestContext.h"
#include "SpectrumHost.h"
#include "editor/Theme.h"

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
    ASSERT_TRUE (mbctest::pumpUntil ([&] { return drawer.getImage().getWidth() == 1024 && ! drawer.dirty; }))
        << "the picture was never rendered";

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
    mbctest::pumpUntil ([] { return false; }, 300);
    EXPECT_FALSE (drawer.dirty);
    EXPECT_EQ (drawer.getNewestLayer(), layer);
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
