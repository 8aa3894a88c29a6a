// Opening and closing editors: one shared look and feel while any is open,
// nothing left behind after the last one (ASan's leak checker covers the
// heap when this runs in the sanitizer tree), no thread left running.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/MBCLookAndFeel.h"
#include "editor/SharedLookAndFeel.h"
#include "EditorFixture.h"

#include <filesystem>

using mbctest::FakeParamManager;

namespace
{
int threadCount()
{
    int n = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        ++n;
    return n;
}

std::unique_ptr<Tarvex_mbcAudioProcessorEditor> open (juce::AudioProcessor& processor, MBCParamManager& params, int x)
{
    auto editor = std::make_unique<Tarvex_mbcAudioProcessorEditor> (processor, params);
    editor->setTopLeftPosition (x, 40);
    editor->addToDesktop (mbctest::testWindowStyle);
    editor->setVisible (true);
    return editor;
}
} // namespace

TEST (EditorLifecycle, TwoEditorsShareOneLookAndFeelAndTheLastFreesIt)
{
    mbctest::NullProcessor processor;
    FakeParamManager params;
    EXPECT_EQ (SharedLookAndFeel::users(), 0);

    auto first = open (processor, params, 20);
    auto second = open (processor, params, 760);
    mbctest::pumpMessages (100);
    EXPECT_EQ (SharedLookAndFeel::users(), 2);
    auto* shared = &first->getPanel().getSharedLookAndFeel();
    EXPECT_EQ (&second->getPanel().getSharedLookAndFeel(), shared);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), static_cast<juce::LookAndFeel*> (shared));

    first.reset();
    mbctest::pumpMessages (50);
    EXPECT_EQ (SharedLookAndFeel::users(), 1);
    // The one left still draws with the same look and feel and fonts.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), static_cast<juce::LookAndFeel*> (shared));
    const auto font = second->getPanel().ratioLabel.getFont();
    EXPECT_EQ (shared->getTypefaceForFont (font).get(), shared->typeface (MBCLookAndFeel::Face::quicksandBold).get());
    second->getPanel().repaint();
    mbctest::pumpMessages (50);

    second.reset();
    mbctest::pumpMessages (50);
    EXPECT_EQ (SharedLookAndFeel::users(), 0);
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), static_cast<juce::LookAndFeel*> (shared));
}

TEST (EditorLifecycle, FiftyOpenAndCloseCyclesLeaveNoThreadBehind)
{
    mbctest::NullProcessor processor;
    FakeParamManager params;

    // The first window with a live OpenGL context starts the windowing system's
    // and the GL driver's own threads, which stay for the life of the process.
    {
        auto first = open (processor, params, 20);
        for (int i = 0; i < 500 && ! first->getPanel().getContext().isAttached(); ++i)
            mbctest::pumpMessages (10);
        ASSERT_TRUE (first->getPanel().getContext().isAttached());
        mbctest::pumpMessages (500);
    }
    mbctest::pumpMessages (200);
    const int baseline = threadCount();

    for (int i = 0; i < 50; ++i)
    {
        auto editor = open (processor, params, 20 + i);
        mbctest::pumpMessages (i % 10 == 0 ? 100 : 10);
        params.broadcaster.sendActionMessage ("Monitoring");
        if (i % 7 == 0)
        {
            // Sometimes two at once.
            auto other = open (processor, params, 800);
            mbctest::pumpMessages (20);
            EXPECT_EQ (SharedLookAndFeel::users(), 2);
        }
    }
    mbctest::pumpMessages (300);
    EXPECT_EQ (SharedLookAndFeel::users(), 0);
    EXPECT_LE (threadCount(), baseline);
}

// The Standalone's window opens at the size it had when it was closed, held
// to the window's limits; an editor that is not told to remember opens at
// the default size and writes nothing.
TEST (EditorLifecycle, RememberedSizeComesBackInTheNextWindow)
{
    mbctest::NullProcessor processor;
    FakeParamManager params;
    const juce::TemporaryFile temp (".settings");
    const auto& file = temp.getFile();

    {
        auto editor = open (processor, params, 20);
        EXPECT_EQ (editor->getBounds().getWidth(), 720);
        editor->rememberSize (std::make_unique<WindowSizeMemory> (file));
        EXPECT_EQ (editor->getHeight(), 480) << "nothing saved yet";
        editor->setSize (1000, 350);
        mbctest::pumpMessages (20);
    }
    {
        auto editor = open (processor, params, 20);
        editor->rememberSize (std::make_unique<WindowSizeMemory> (file));
        EXPECT_EQ (editor->getWidth(), 1000);
        EXPECT_EQ (editor->getHeight(), 350);
        EXPECT_EQ (editor->getPanel().getWidth(), 1000);
    }
    {
        WindowSizeMemory (file).save ({ 9000, 100 }); // e.g. written by hand
        auto editor = open (processor, params, 20);
        editor->rememberSize (std::make_unique<WindowSizeMemory> (file));
        EXPECT_EQ (editor->getWidth(), Tarvex_mbcAudioProcessorEditor::maxSize);
        EXPECT_EQ (editor->getHeight(), Tarvex_mbcAudioProcessorEditor::minHeight);
    }
    const auto written = file.loadFileAsString();
    {
        auto editor = open (processor, params, 20);
        editor->setSize (900, 600);
    }
    mbctest::pumpMessages (20);
    EXPECT_EQ (file.loadFileAsString(), written);
}
