// A parameter change announced from the audio thread (VST3 automation) never
// waits for another thread: not even for a message thread that is stopped
// in the middle of announcing a change of its own. The message thread is
// parked at arbitrary points by a signal while the audio thread announces
// changes; a structure with a lock the parked thread may hold would leave the
// audio thread stuck until it is let go.
#include "TestSupport.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <csignal>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
std::atomic<bool> parked { false };
std::atomic<bool> letGo { false };

// Runs on the parked thread, wherever it was interrupted.
void park (int)
{
    parked.store (true);
    while (! letGo.load())
        sched_yield();
    parked.store (false);
}

struct ParameterChangeTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI init;
    Tarvex_mbcAudioProcessor processor;
};
} // namespace

TEST_F (ParameterChangeTest, AudioThreadAnnouncesWhileAnotherAnnouncerIsParked)
{
    const int parkSignal = SIGRTMIN + 3;
    struct sigaction action {}, previous {};
    action.sa_handler = park;
    sigemptyset (&action.sa_mask);
    ASSERT_EQ (sigaction (parkSignal, &action, &previous), 0);

    // Another announcer, changing other parameters than the audio thread's
    // (JUCE's own per-parameter locks are not shared between them).
    std::atomic<bool> stop { false };
    std::thread other ([&] {
        const juce::String ids[] = { "Band1Gain", "InputGain", "Crossover1" };
        for (int k = 0; ! stop.load (std::memory_order_relaxed); ++k)
            processor.parameterChanged (ids[k % 3], 0.0f);
    });

    // The audio thread announces a burst each time it is told to.
    std::mutex m;
    std::condition_variable cv;
    int requested = 0, completed = 0;
    bool quit = false;
    std::thread audio ([&] {
        const juce::String ids[] = { "Band2Gain", "Band3Ratio", "WetMix", "Band4Release" };
        for (int round = 0;; ++round)
        {
            {
                std::unique_lock<std::mutex> lock (m);
                cv.wait (lock, [&] { return quit || requested > round; });
                if (quit)
                    return;
            }
            for (int i = 0; i < 64; ++i)
                processor.parameterChanged (ids[i % 4], 0.5f);
            {
                std::lock_guard<std::mutex> lock (m);
                ++completed;
            }
            cv.notify_all();
        }
    });

    // A burst that does not finish while the other announcer is parked is
    // stuck behind it (a lock-free burst takes microseconds; the limit only
    // keeps a stuck test from hanging).
    constexpr int rounds = 300;
    int stuck = 0;
    for (int round = 0; round < rounds && stuck == 0; ++round)
    {
        letGo.store (false);
        ASSERT_EQ (pthread_kill (other.native_handle(), parkSignal), 0);
        while (! parked.load())
            std::this_thread::yield();

        std::unique_lock<std::mutex> lock (m);
        ++requested;
        cv.notify_all();
        if (! cv.wait_for (lock, std::chrono::seconds (10), [&] { return completed == requested; }))
            ++stuck;
        lock.unlock();

        letGo.store (true);
        while (parked.load())
            std::this_thread::yield();
        if (stuck != 0)
        {
            std::unique_lock<std::mutex> relock (m);
            cv.wait (relock, [&] { return completed == requested; });
        }
    }

    {
        std::lock_guard<std::mutex> lock (m);
        quit = true;
    }
    cv.notify_all();
    audio.join();
    stop.store (true);
    other.join();
    sigaction (parkSignal, &previous, nullptr);

    EXPECT_EQ (stuck, 0) << "the audio thread waited for a parked thread";

    // Nothing was lost: every parameter announced from either thread gets its word.
    ActionRecorder recorder;
    processor.getActionBroadcaster()->addActionListener (&recorder);
    runMessageLoop (100);
    processor.getActionBroadcaster()->removeActionListener (&recorder);
    auto words = recorder.without ("Monitoring");
    words.sort (false);
    EXPECT_EQ (words.joinIntoString (" "), "BandGain BandGain BandRatio BandRelease Crossover InputGain WetMix");
}
