// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/MessageThreadTicker.h"

#include <memory>
#include <mutex>
#include <vector>

class MessageThreadTicker::Timer : public juce::Timer
{
public:
    explicit Timer (std::function<void()> f) : tick (std::move (f)) {}

    void timerCallback() override
    {
        const std::lock_guard<std::mutex> held (lock);
        if (tick)
            tick();
    }

    void disconnect()
    {
        const std::lock_guard<std::mutex> held (lock); // waits for a call under way
        tick = nullptr;
    }

private:
    std::mutex lock;
    std::function<void()> tick;
};

namespace
{
// Stopped timers waiting for the message thread to pass: a call JUCE had
// already picked may still reach one until then. Whatever is left at exit
// goes with the process.
std::mutex graveyardLock;
std::vector<std::unique_ptr<juce::Timer>>& graveyard()
{
    static std::vector<std::unique_ptr<juce::Timer>> stopped;
    return stopped;
}

void bury (std::unique_ptr<juce::Timer> timer)
{
    {
        const std::lock_guard<std::mutex> held (graveyardLock);
        graveyard().push_back (std::move (timer));
    }
    juce::MessageManager::callAsync ([] {
        std::vector<std::unique_ptr<juce::Timer>> gone;
        const std::lock_guard<std::mutex> held (graveyardLock);
        gone.swap (graveyard());
    });
}
} // namespace

MessageThreadTicker::MessageThreadTicker (std::function<void()> tick, int intervalMs)
    : timer (new Timer (std::move (tick)))
{
    timer->startTimer (intervalMs);
}

MessageThreadTicker::~MessageThreadTicker() { stop(); }

void MessageThreadTicker::stop()
{
    if (timer == nullptr)
        return;
    std::unique_ptr<juce::Timer> stopped (timer);
    timer->stopTimer();
    timer->disconnect();
    timer = nullptr;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && ! mm->isThisTheMessageThread())
        bury (std::move (stopped));
}
