// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the plug-in while the version request is stuck in a name lookup
// (a DNS server that never answers): the processor is destroyed at once, and
// the request still delivers its answer to instances made later.
//
// The stall: this executable defines getaddrinfo, which libcurl's resolver
// thread calls; names under stall.halvorine.test block until the test lets
// them go, every other name goes to the C library.
#include "processor/PluginProcessor.h"
#include "about/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace
{
    constexpr auto stalledHost = "stall.halvorine.test";

    std::mutex stallMutex;
    std::condition_variable stallChanged;
    bool released = false;
    int lookupsStarted = 0, lookupsEnded = 0;

    void releaseLookups()
    {
        {
            std::lock_guard<std::mutex> lock (stallMutex);
            released = true;
        }
        stallChanged.notify_all();
    }

    bool waitFor (const std::function<bool()>& condition, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock (stallMutex);
        return stallChanged.wait_for (lock, std::chrono::milliseconds (timeoutMs), condition);
    }

    double millisecondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
}

extern "C" int getaddrinfo (const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res)
{
    if (node != nullptr && std::strcmp (node, stalledHost) == 0)
    {
        std::unique_lock<std::mutex> lock (stallMutex);
        ++lookupsStarted;
        stallChanged.notify_all();
        // At most 20 s: a stuck destructor makes the test fail, not hang.
        stallChanged.wait_for (lock, std::chrono::seconds (20), [] { return released; });
        ++lookupsEnded;
        stallChanged.notify_all();
        return EAI_AGAIN;
    }

    using Fn = int (*) (const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static auto real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "getaddrinfo"));
    return real (node, service, hints, res);
}

TEST (StalledResolver, ProcessorIsDestroyedAtOnceWhileTheLookupHangs)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String url = "http://" + juce::String (stalledHost) + ":8080/pluginInit";

    auto processor = std::make_unique<Tarvex_mbcAudioProcessor> (mbcEngineCreate(), url);
    ASSERT_TRUE (waitFor ([] { return lookupsStarted == 1; }, 10000)) << "the lookup never started";
    juce::Thread::sleep (50);

    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    const auto ms = millisecondsSince (start);
    std::printf ("processor destroyed %.1f ms after its name lookup stalled\n", ms);
    EXPECT_LT (ms, 1000.0);

    // The stall ends: the request fails as with no network, and a later
    // instance neither asks again nor shows an update.
    releaseLookups();
    ASSERT_TRUE (waitFor ([] { return lookupsEnded == 1; }, 10000));
    auto later = std::make_unique<Tarvex_mbcAudioProcessor> (mbcEngineCreate(), url);
    pumpMessagesFor (300);
    EXPECT_EQ (later->getLatestVersion(), "");
    later.reset();
    EXPECT_TRUE (waitFor ([] { return lookupsStarted == 1; }, 10));
}
