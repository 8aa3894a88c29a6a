// SPDX-License-Identifier: GPL-3.0-or-later
// Many posters created and destroyed while their replies are being delivered:
// delivery must never reach a destroyed poster (checked by ThreadSanitizer and
// AddressSanitizer as well as by the poster's own liveness mark).
#include "about/HttpPoster.h"
#include "about/VersionCheck.h"
#include "about/LoopbackHttpServer.h"
#include "about/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <random>

namespace
{
    std::atomic<int> delivered { 0 }, deliveredToDeadPoster { 0 };

    class MarkedPoster : public HttpPoster
    {
    public:
        ~MarkedPoster() override
        {
            stopPosting();
            mark = 0;
        }

        void onResponse (const PostResponse&) override
        {
            if (mark != liveMark)
                ++deliveredToDeadPoster;

            ++delivered;
        }

    private:
        static constexpr juce::uint32 liveMark = 0x1f2e3d4c;
        juce::uint32 mark = liveMark;
    };

    struct RaceTest : ::testing::Test
    {
        void SetUp() override
        {
            setenv ("no_proxy", "*", 1);
            delivered = 0;
            deliveredToDeadPoster = 0;
        }

        juce::ScopedJuceInitialiser_GUI juce;
    };

    constexpr int cycles = 300;
}

// Posters live on a host thread; the message thread delivers replies meanwhile.
TEST_F (RaceTest, DestroyedOnAnotherThreadWhileRepliesAreDelivered)
{
    LoopbackHttpServer server (R"({"latestVersionInt": 70000, "latestVersion": "1.2.0"})",
                               LoopbackHttpServer::Mode::reply, 1);
    ASSERT_TRUE (server.isListening());

    std::atomic<bool> done { false };

    struct HostThread : juce::Thread
    {
        HostThread (const juce::String& u, std::atomic<bool>& d) : juce::Thread ("Host"), url (u), finished (d) {}

        void run() override
        {
            std::mt19937 random (1234);

            for (int i = 0; i < cycles; ++i)
            {
                auto poster = std::make_unique<MarkedPoster>();
                poster->post (VersionCheck::makeRequest (url, "RaceHost"));
                juce::Thread::sleep ((int) (random() % 8));   // destroyed before, during or after delivery
            }

            finished = true;
        }

        juce::String url;
        std::atomic<bool>& finished;
    } host (server.url(), done);

    host.startThread();
    pumpMessagesUntil ([&] { return done.load(); }, 300000);
    host.waitForThreadToExit (-1);
    pumpMessagesFor (50);

    std::printf ("%d cycles, %d requests served, %d replies delivered\n", cycles, server.numReplies(), delivered.load());
    EXPECT_TRUE (done);
    EXPECT_EQ (deliveredToDeadPoster, 0);
    EXPECT_GT (delivered, 0);   // the race window was reached
}

// Posters live on the message thread and are destroyed between message dispatches.
TEST_F (RaceTest, DestroyedOnTheMessageThreadWithRepliesPending)
{
    LoopbackHttpServer server (R"({"latestVersionInt": 70000, "latestVersion": "1.2.0"})",
                               LoopbackHttpServer::Mode::reply, 1);
    ASSERT_TRUE (server.isListening());

    std::mt19937 random (99);
    std::vector<std::unique_ptr<MarkedPoster>> alive;

    for (int i = 0; i < cycles; ++i)
    {
        alive.push_back (std::make_unique<MarkedPoster>());
        alive.back()->post (VersionCheck::makeRequest (server.url(), "RaceHost"));

        if (alive.size() > 4)
            alive.erase (alive.begin() + (long) (random() % alive.size()));

        pumpMessagesFor ((int) (random() % 4));
    }

    alive.clear();
    pumpMessagesFor (50);

    std::printf ("%d cycles, %d requests served, %d replies delivered\n", cycles, server.numReplies(), delivered.load());
    EXPECT_EQ (deliveredToDeadPoster, 0);
    EXPECT_GT (delivered, 0);
}
