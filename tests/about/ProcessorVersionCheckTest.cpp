// SPDX-License-Identifier: GPL-3.0-or-later
// The processor's version check against a loopback server inside the test:
// one request per process, the latest-version text each reply gives, prompt
// destruction while the request hangs, and no effect on the audio.
#include "processor/PluginProcessor.h"
#include "about/LoopbackHttpServer.h"
#include "about/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace
{
    // Forty blocks of 256 samples give 10240 samples per render. Each block is followed by at
    // least 2 ms of message pumping, so one render spends at least 80 ms pumping, and a reply can
    // land in that time.
    constexpr int blockSize = 256, numBlocks = 40;

    struct ProcessorVersionCheckTest : ::testing::Test
    {
        void SetUp() override { setenv ("no_proxy", "*", 1); }
        // This sets up JUCE's GUI and message manager for the test's lifetime, so the message
        // pumping below has a message loop to run.
        juce::ScopedJuceInitialiser_GUI juce;
    };

    // Every processor made here gets the same thresholds, ratio, sample rate and block size. That
    // lets the comparisons below demand bit-identical output between a processor that checks its
    // version and one that does not.
    std::unique_ptr<Tarvex_mbcAudioProcessor> makeProcessor (const juce::String& serviceUrl)
    {
        auto p = std::make_unique<Tarvex_mbcAudioProcessor> (mbcEngineCreate(), serviceUrl);
        p->setThreshold (0, -40.0f);
        p->setThreshold (2, -30.0f);
        p->setRatio (2, 8.0f);
        p->prepareToPlay (48000.0, blockSize);
        return p;
    }

    // Processes blocks of a two-tone signal; pumps messages between blocks so a
    // reply can arrive while the audio runs.
    juce::AudioBuffer<float> render (Tarvex_mbcAudioProcessor& p)
    {
        // The input is written into the buffer that is returned, and each block is processed in
        // place, so on return the buffer holds the processed output.
        juce::AudioBuffer<float> out (2, blockSize * numBlocks);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                out.setSample (c, i, (float) (0.6 * std::sin (0.013 * i + c) + 0.3 * std::sin (0.41 * i)));

        juce::MidiBuffer midi;
        for (int b = 0; b < numBlocks; ++b)
        {
            // The view refers to block b of out without copying it (b = 3 covers samples 768 to
            // 1023), so processBlock writes its result straight into out.
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
            p.processBlock (view, midi);
            pumpMessagesFor (2);
        }
        return out;
    }

    // This compares raw bytes with memcmp and allows no tolerance, so even a one-bit change in the
    // audio fails. b must have at least as many channels and samples as a.
    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }
}

TEST_F (ProcessorVersionCheckTest, EachReplyGivesTheExpectedTextAndLeavesTheAudioAlone)
{
    auto reference = makeProcessor ({});   // no version check at all
    // Both renders run in turn on the one reference processor, so this first result is what a
    // freshly prepared processor gives on its first render.
    const auto expectedAudio = render (*reference);
    const auto expectedLater = render (*reference);   // the compressors' state carries on
    reference.reset();

    enum class Server { replies, hangs, absent };

    // Each case pairs what the server does with the text getLatestVersion must show afterwards.
    // 65795 is this build's version number, so only a reply above it offers an update. A reply at
    // this version, an array, an empty or non-JSON body, a server that never answers and an absent
    // server all leave the text empty.
    const struct { const char* name; Server server; const char* reply; const char* latest; } cases[] = {
        { "this version",     Server::replies, R"({"latestVersionInt": 65795, "latestVersion": "1.1.3"})",   "" },
        { "next patch",       Server::replies, R"({"latestVersionInt": 65796, "latestVersion": "1.1.4"})",   "1.1.4" },
        { "numeric string",   Server::replies, R"({"latestVersionInt": "70000", "latestVersion": "1.2.0"})", "1.2.0" },
        { "array",            Server::replies, R"([{"latestVersionInt": 70000, "latestVersion": "1.2.0"}])", "" },
        { "empty body",       Server::replies, "",                                                           "" },
        { "not JSON",         Server::replies, "Service Unavailable",                                        "" },
        { "control characters", Server::replies, R"({"latestVersionInt": 70000, "latestVersion": "1.2.0\r\n\u0007"})", "1.2.0" },
        { "never answers",    Server::hangs,   "",                                                           "" },
        { "no server",        Server::absent,  "",                                                           "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<LoopbackHttpServer> server;
        // The URL starts on a port with nothing listening, which the no-server case keeps. Every
        // other case replaces it with its own server's address.
        juce::String url = "http://127.0.0.1:" + juce::String (LoopbackHttpServer::unusedPort()) + "/pluginInit";

        if (c.server != Server::absent)
        {
            // A hanging server reads the request and never answers. The other server cases get the
            // canned reply from the table.
            server = std::make_unique<LoopbackHttpServer> (c.reply, c.server == Server::hangs ? LoopbackHttpServer::Mode::hang
                                                                                             : LoopbackHttpServer::Mode::reply);
            ASSERT_TRUE (server->isListening());
            url = server->url();
        }

        // The processor is made just before rendering, so its request is pending while audio is
        // processed, and any reply is handled between blocks.
        auto p = makeProcessor (url);
        const auto audio = render (*p);

        if (server != nullptr)
        {
            // A read request proves the processor asked. A hanging server writes no reply, so only
            // the replying cases wait for one.
            ASSERT_TRUE (server->waitForRequests (1, 10000));

            if (c.server == Server::replies)
            {
                ASSERT_TRUE (server->waitForReplies (1, 10000));
            }
        }

        // These 300 ms of pumping let the message loop deliver the answer to the processor before
        // its text is read.
        pumpMessagesFor (300);
        EXPECT_EQ (p->getLatestVersion(), juce::String (c.latest));
        // The audio rendered while the request was pending must match the reference to the bit.
        EXPECT_TRUE (identical (audio, expectedAudio));
        EXPECT_TRUE (identical (render (*p), expectedLater));   // also after the reply
    }
}

TEST_F (ProcessorVersionCheckTest, ProcessorsInOneProcessSendOneRequestAndShareItsAnswer)
{
    LoopbackHttpServer server (R"({"latestVersionInt": 70000, "latestVersion": "1.2.0"})");
    ASSERT_TRUE (server.isListening());

    auto first = makeProcessor (server.url());
    auto second = makeProcessor (server.url());

    // Pumping continues until first shows text, then 300 ms more, so a second request would have
    // time to arrive before the count is checked.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return first->getLatestVersion().isNotEmpty(); }, 20000));
    pumpMessagesFor (300);

    EXPECT_EQ (server.numRequests(), 1);
    EXPECT_EQ (first->getLatestVersion(), "1.2.0");
    EXPECT_EQ (second->getLatestVersion(), "1.2.0"); // the process's one answer

    // A third one after the first is gone does not ask again, and knows the answer.
    first.reset();
    // The process already holds an answer, so the new instance shows it at once and sends nothing.
    auto third = makeProcessor (server.url());
    pumpMessagesFor (300);
    EXPECT_EQ (server.numRequests(), 1);
    EXPECT_EQ (third->getLatestVersion(), "1.2.0");

    // The single request must be a JSON POST to /pluginInit whose body names the product, this
    // build's version text and the host application's file name.
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].requestLine, "POST /pluginInit HTTP/1.1");
    EXPECT_EQ (requests[0].headers["Content-Type"], "application/json");
    const auto body = juce::JSON::parse (requests[0].body);
    EXPECT_EQ (body["product"].toString(), "mbc");
    EXPECT_EQ (body["version"].toString(), "Version 1.1.3.0");
    EXPECT_EQ (body["host"].toString(),
               juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName());
}

TEST_F (ProcessorVersionCheckTest, DestroyedPromptlyWhileTheRequestHangs)
{
    // The server reads the request and never answers, so the processor's destructor runs with its
    // request still in flight.
    LoopbackHttpServer server ("", LoopbackHttpServer::Mode::hang);
    ASSERT_TRUE (server.isListening());

    auto p = makeProcessor (server.url());
    ASSERT_TRUE (server.waitForRequests (1, 10000));
    // The 50 ms pause lets the request settle into its wait before the timing starts.
    juce::Thread::sleep (50);

    const auto start = std::chrono::steady_clock::now();
    p.reset();
    const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();

    std::printf ("processor destroyed %.1f ms after its request hung\n", ms);
    // A destructor that waited for the hung request would run well past one second.
    EXPECT_LT (ms, 1000.0);
}

// A host scan makes an instance and destroys it at once: the question it
// started is still answered, and instances made later show the answer
// without asking again.
TEST_F (ProcessorVersionCheckTest, TheCheckOutlivesTheInstanceThatStartedIt)
{
    // The 300 ms reply delay keeps the request open while scanned is destroyed, so the answer
    // arrives after the instance that asked has gone.
    LoopbackHttpServer server (R"({"latestVersionInt": 70000, "latestVersion": "1.2.0"})",
                               LoopbackHttpServer::Mode::reply, 300);
    ASSERT_TRUE (server.isListening());

    auto scanned = makeProcessor (server.url());
    ASSERT_TRUE (server.waitForRequests (1, 10000));
    scanned.reset();
    // The reply is written before later is made, and later must show it without a second request,
    // through the process's one answer.
    ASSERT_TRUE (server.waitForReplies (1, 10000));

    auto later = makeProcessor (server.url());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return later->getLatestVersion().isNotEmpty(); }, 5000));
    EXPECT_EQ (later->getLatestVersion(), "1.2.0");
    EXPECT_EQ (server.numRequests(), 1);
}

namespace
{
    // This counts this process's threads whose name, read from /proc/self/task/<id>/comm, equals
    // name. It works on Linux only, and comm holds at most 15 characters, so the names compared
    // must fit.
    int threadsNamed (const juce::String& name)
    {
        int n = 0;
        for (const auto& task : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                               juce::File::findDirectories))
            if (task.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
                ++n;
        return n;
    }
}

// Only a request needs a thread: instances that never ask (no service
// address, or the process has asked already) start none.
TEST_F (ProcessorVersionCheckTest, InstancesThatDoNotAskStartNoThread)
{
    // The reply carries this build's number and no text, so it offers no update. It only serves to
    // let the process finish its one request.
    LoopbackHttpServer server (R"({"latestVersionInt": 65795})");
    ASSERT_TRUE (server.isListening());
    auto asking = makeProcessor (server.url());
    ASSERT_TRUE (server.waitForReplies (1, 10000));
    pumpMessagesFor (100);
    // The baseline is taken after the first request has been answered and its messages pumped, so
    // a request thread that has already ended does not skew it.
    const int before = threadsNamed ("Http poster");

    std::vector<std::unique_ptr<Tarvex_mbcAudioProcessor>> quiet;
    // Three instances have no service address, and three use an address the process has already
    // asked. Neither kind may add a request thread or a request.
    for (int i = 0; i < 3; ++i)
    {
        quiet.push_back (makeProcessor ({}));
        quiet.push_back (makeProcessor (server.url()));
    }
    pumpMessagesFor (100);
    EXPECT_EQ (threadsNamed ("Http poster"), before);
    EXPECT_EQ (server.numRequests(), 1);
}
