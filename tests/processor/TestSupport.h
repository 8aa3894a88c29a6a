// Shared helpers of the processor tests: the message loop and an action recorder.
#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Delivers queued messages (timers, change and action messages) for `ms` milliseconds.
inline void runMessageLoop (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

struct ActionRecorder : juce::ActionListener
{
    juce::StringArray words;
    void actionListenerCallback (const juce::String& message) override { words.add (message); }
    juce::StringArray without (const juce::String& word) const
    {
        auto copy = words;
        copy.removeString (word);
        return copy;
    }
};
