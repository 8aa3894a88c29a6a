// A periodic call on JUCE's message thread for an object a host may destroy
// on another thread (LV2 hosts create and destroy plug-ins on a thread of
// their own while JUCE's message thread runs timers). JUCE calls a timer
// through a pointer it holds unlocked, so a juce::Timer destroyed meanwhile
// can be called after it is gone. Here stop() waits for a call under way and
// no call follows it; the timer underneath is deleted on the message thread.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class MessageThreadTicker
{
public:
    MessageThreadTicker (std::function<void()> tick, int intervalMs);
    ~MessageThreadTicker();

    // Any thread; the owner calls it before tearing down what tick uses.
    void stop();

private:
    class Timer;
    Timer* timer = nullptr; // owned; handed to the message thread by stop()

    JUCE_DECLARE_NON_COPYABLE (MessageThreadTicker)
};
