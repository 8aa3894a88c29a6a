// Objects with a periodic message-thread call, destroyed on a thread other
// than JUCE's message thread while it runs their timers, as LV2 hosts destroy
// plug-ins: a call under way is waited for, none follows, and none reaches an
// object already gone (run under AddressSanitizer and ThreadSanitizer).
#include "processor/MessageThreadTicker.h"
#include "processor/PluginProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// JUCE's message thread on a thread of its own, as the LV2 wrapper runs it
// when no window is open; the test's thread plays the host's.
class MessageThreadBeside
{
public:
    MessageThreadBeside()
    {
        thread = std::thread ([this] {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            started = true;
            while (! quit)
                if (! juce::dispatchNextMessageOnSystemQueue (true))
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
        });
        while (! started)
            std::this_thread::yield();
    }
    ~MessageThreadBeside()
    {
        quit = true;
        thread.join();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

private:
    std::atomic<bool> started { false }, quit { false };
    std::thread thread;
};

void waitFor (const std::atomic<bool>& flag)
{
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (! flag && juce::Time::getMillisecondCounter() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}
} // namespace

TEST (MessageThreadTicker, StopWaitsForACallUnderWayAndNoCallFollows)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MessageThreadBeside messageThread;
    std::atomic<bool> inside { false }, entered { false };
    std::atomic<int> calls { 0 };
    MessageThreadTicker ticker ([&] {
        inside = true;
        entered = true;
        ++calls;
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        inside = false;
    }, 1);

    waitFor (entered);
    ASSERT_TRUE (entered);
    ticker.stop();
    EXPECT_FALSE (inside); // stop() returned only once the call had finished
    const auto after = calls.load();
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_EQ (calls.load(), after);
}

TEST (MessageThreadTicker, OwnersDestroyedOffTheMessageThreadAreNeverCalledOnceGone)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MessageThreadBeside messageThread;
    struct Owner
    {
        std::atomic<int> calls { 0 };
        std::vector<int> state = std::vector<int> (64, 7); // freed with the owner: ASan sees a late call
        MessageThreadTicker ticker { [this] { calls += state[(size_t) (calls.load() % 64)]; }, 1 };
        ~Owner() { ticker.stop(); }
    };
    juce::Random rng (3);
    int called = 0;
    for (int i = 0; i < 1500; ++i)
    {
        auto owner = std::make_unique<Owner>();
        std::this_thread::sleep_for (std::chrono::microseconds (rng.nextInt (2500)));
        called += owner->calls > 0 ? 1 : 0;
        owner.reset();
    }
    EXPECT_GT (called, 100); // the timers did run while their owners lived
}

TEST (MessageThreadTicker, ProcessorsCreatedAndDestroyedOffTheMessageThread)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MessageThreadBeside messageThread;
    juce::Random rng (4);
    for (int i = 0; i < 120; ++i)
    {
        auto processor = std::make_unique<Tarvex_mbcAudioProcessor> (nullptr, juce::String());
        std::this_thread::sleep_for (std::chrono::microseconds (rng.nextInt (25000)));
        processor.reset();
    }
    SUCCEED(); // what would fail is a sanitizer report or a crash
}
