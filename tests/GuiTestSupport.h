// Shared by the GUI tests: JUCE's GUI is started once per test program (only
// when tests run, so listing them needs no display), and the message queue can
// be pumped for a while.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/BareXServer.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace mbctest
{
class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Mesa unloads its software driver when the last GL context goes, so
        // the sanitizer's leak report at exit could not name where the
        // driver's own small leaks come from, nor could tests/lsan.supp.
        // Keeping it loaded lets them be told apart from ours.
        mbc::initXlibThreads();
        dlopen ("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        mbc::internWindowManagerAtoms();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

inline ::testing::Environment* const juceGui = ::testing::AddGlobalTestEnvironment (new JuceGuiEnvironment);

constexpr int testWindowStyle = juce::ComponentPeer::windowHasTitleBar;

// Delivers pending messages (async updates, action messages, timers) for ms milliseconds.
inline void pumpMessages (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

// Sends mouse events to a component on the desktop through its peer, the way
// the windowing system does (click counting, drag, focus rules included).
class MouseDriver
{
public:
    explicit MouseDriver (juce::Component& c) : comp (c) {}

    void move (juce::Point<float> p) { send (p, {}); }
    void down (juce::Point<float> p) { send (p, juce::ModifierKeys::leftButtonModifier); }
    void drag (juce::Point<float> p) { send (p, juce::ModifierKeys::leftButtonModifier); }
    void up (juce::Point<float> p) { send (p, {}); }
    void click (juce::Point<float> p) { down (p); up (p); }
    void advance (juce::int64 ms) { time += ms; }
    // Keys held (Shift, Ctrl...) with every following event.
    void hold (juce::ModifierKeys keys) { held = keys; }
    void wheel (juce::Point<float> p, float deltaY, juce::ModifierKeys mods = {})
    {
        time += 5;
        auto* top = comp.getTopLevelComponent();
        juce::MouseWheelDetails w { 0.0f, deltaY, false, false, false };
        juce::ModifierKeys::currentModifiers = mods;
        top->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                          top->getLocalPoint (&comp, p), time, w);
        juce::ModifierKeys::currentModifiers = {};
    }

private:
    void send (juce::Point<float> p, juce::ModifierKeys mods)
    {
        time += 5;
        auto* peer = comp.getTopLevelComponent()->getPeer();
        juce::ModifierKeys::currentModifiers = held; // the events' modifiers come from here
        const auto inPeer = comp.getTopLevelComponent()->getLocalPoint (&comp, p);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer,
                                mods.withFlags (held.getRawFlags()), juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time);
    }

    juce::Component& comp;
    juce::ModifierKeys held;
    juce::int64 time = juce::Time::currentTimeMillis();
};

// Key presses go to the focused component through the peer.
inline void pressKey (juce::Component& anyInWindow, const juce::KeyPress& key)
{
    anyInWindow.getTopLevelComponent()->getPeer()->handleKeyPress (key);
}

inline void typeText (juce::Component& anyInWindow, const juce::String& text)
{
    for (auto c : text)
        pressKey (anyInWindow, juce::KeyPress ((int) c, {}, c));
}
} // namespace mbctest
