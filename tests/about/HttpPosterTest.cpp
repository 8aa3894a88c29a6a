// SPDX-License-Identifier: GPL-3.0-or-later
// The poster against a loopback server inside the test; nothing else is contacted.
#include "about/HttpPoster.h"
#include "about/HttpTransfer.h"
#include "about/VersionCheck.h"
#include "about/LoopbackHttpServer.h"
#include "about/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace
{
    // Keeps every reply in arrival order, so tests can check both the content and the number of
    // replies.
    class RecordingPoster : public HttpPoster
    {
    public:
        // stopPosting runs first in the derived destructor, while responses still exists; every
        // poster type in these tests does the same.
        ~RecordingPoster() override { stopPosting(); }
        void onResponse (const PostResponse& r) override { responses.push_back (r); }
        std::vector<PostResponse> responses;
    };

    class PosterTest : public ::testing::Test
    {
    protected:
        // libcurl would send even loopback requests to a proxy named in the environment.
        void SetUp() override { setenv ("no_proxy", "*", 1); }

        // Created for each test, so there is a message loop through which replies can be
        // delivered.
        juce::ScopedJuceInitialiser_GUI juce;
    };

    PostRequest versionRequest (const juce::String& url)
    {
        // Every request here names TestHost as its host, which the wire test expects to find in
        // the body.
        return VersionCheck::makeRequest (url, "TestHost");
    }

    // Posts the version request, waits for its one reply and returns it.
    PostResponse exchange (const juce::String& url, int timeoutMs = 20000)
    {
        // The poster is a local, so it is destroyed at return, after its reply has been copied
        // out.
        RecordingPoster poster;
        poster.post (versionRequest (url));
        // Replies arrive as messages, so the loop must be pumped for onResponse to run at all.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! poster.responses.empty(); }, timeoutMs));
        // The extra 20 ms of pumping gives a second, unexpected reply the chance to arrive, and
        // the next check would catch it.
        pumpMessagesFor (20);
        EXPECT_LE (poster.responses.size(), 1u);
        // When no reply came, a made-up response built from "no reply" is returned, so callers
        // still get a value to compare and their checks fail instead of reading from an empty
        // vector.
        return poster.responses.empty() ? PostResponse { "no reply", {}, {} } : poster.responses.front();
    }

    double millisecondsSince (std::chrono::steady_clock::time_point start)
    {
        // steady_clock is used so that changes to the wall clock do not affect the timings.
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
}

TEST_F (PosterTest, SendsTheVersionRequestOnTheWire)
{
    LoopbackHttpServer server ("{}");
    ASSERT_TRUE (server.isListening());

    // The reply is ignored here; only what the server recorded is checked.
    exchange (server.url());

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    auto& r = requests.front();
    EXPECT_EQ (r.requestLine, "POST /pluginInit HTTP/1.1");
    EXPECT_EQ (r.headers["Content-Type"], "application/json");
    // Content-Length must equal the body's UTF-8 byte count, not its character count.
    EXPECT_EQ (r.headers["Content-Length"], juce::String (r.body.getNumBytesAsUTF8()));
    // The body is JSON laid out with CRLF line breaks and a two-space indent, with the keys in
    // this order.
    EXPECT_EQ (r.body, "{\r\n  \"host\": \"TestHost\",\r\n  \"product\": \"mbc\",\r\n  \"version\": \"Version 1.1.3.0\"\r\n}");
}

TEST_F (PosterTest, RepliesGiveTheExpectedLatestVersion)
{
    // 100000 open brackets, far beyond any nesting limit.
    const std::string deep (100000, '[');
    // The literal is split after \xae because a hex escape would otherwise swallow the 0 that
    // follows; \xc0\xae is an overlong two-byte form.
    const std::string badUtf8 = "{\"latestVersionInt\": 70000, \"latestVersion\": \"1.2\xc0\xae" "0\"}";
    // Three MiB of spaces inside the object make the reply several megabytes long.
    const std::string several (3 * 1024 * 1024, ' ');

    const struct { const char* name; std::string reply; const char* latest; bool failed; } cases[] = {
        { "this version",       R"({"latestVersionInt": 65795, "latestVersion": "1.1.3"})",   "",      false },
        { "next patch",         R"({"latestVersionInt": 65796, "latestVersion": "1.1.4"})",   "1.1.4", false },
        { "numeric string",     R"({"latestVersionInt": "70000", "latestVersion": "1.2.0"})", "1.2.0", false },
        { "array",              R"([65796, "1.1.4"])",                                        "",      false },
        { "empty body",         "",                                                           "",      false },
        { "not JSON",           "<html>Moved</html>",                                         "",      true },
        { "deeply nested",      deep,                                                         "",      true },
        { "invalid UTF-8",      badUtf8,                                                      "",      true },
        { "control characters", R"({"latestVersionInt": 70000, "latestVersion": "1.2.0\r\n<b>\u0001"})", "1.2.0<b>", false },
        { "several megabytes",  R"({"latestVersionInt": 70000, "latestVersion": "1.2.0")" + several + "}", "", true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Built from a MemoryBlock, so the bytes, invalid UTF-8 included, are served unchanged
        // instead of passing through juce::String.
        LoopbackHttpServer server (juce::MemoryBlock (c.reply.data(), c.reply.size()));
        ASSERT_TRUE (server.isListening());

        const auto response = exchange (server.url());
        // Each case's server must see exactly one request, whatever its reply.
        EXPECT_EQ (server.numRequests(), 1);
        EXPECT_EQ (response.error.isNotEmpty(), c.failed) << response.error;
        EXPECT_EQ (VersionCheck::latestVersionFrom (response), juce::String (c.latest));
    }
}

TEST_F (PosterTest, NoServerGivesTheConnectionError)
{
    // unusedPort asks the system for a free port and releases it, so nothing should be listening
    // there; 0 means the probe failed.
    const auto port = LoopbackHttpServer::unusedPort();
    ASSERT_NE (port, 0);

    const auto response = exchange ("http://127.0.0.1:" + juce::String (port) + "/pluginInit");
    // A refused connection gives the same message as any other transfer failure in these tests.
    EXPECT_EQ (response.error, "HTTP request failed, check your internet connection");
    EXPECT_TRUE (response.json.isVoid());
    EXPECT_EQ (VersionCheck::latestVersionFrom (response), "");
}

TEST_F (PosterTest, ReservedDomainsAreNeverContacted)
{
    // Fails at once, without a name lookup: the reply comes back before any DNS time-out.
    const auto start = std::chrono::steady_clock::now();
    // The host is under .example, so the request is expected to fail without a name lookup; the
    // elapsed time is only printed, not checked.
    const auto response = exchange ("http://versions.halvorine.example:8080/pluginInit");
    EXPECT_EQ (response.error, "HTTP request failed, check your internet connection");
    // Matching ignores case and a trailing dot, .invalid counts as reserved too, and example.com
    // and a plain address do not.
    EXPECT_TRUE (HttpTransfer::isReservedHost (juce::URL ("http://a.b.EXAMPLE./x")));
    EXPECT_TRUE (HttpTransfer::isReservedHost (juce::URL ("http://service.invalid:8080/pluginInit")));
    EXPECT_FALSE (HttpTransfer::isReservedHost (juce::URL ("http://example.com:8080/pluginInit")));
    EXPECT_FALSE (HttpTransfer::isReservedHost (juce::URL ("http://127.0.0.1:8080/pluginInit")));
    std::printf ("reserved-domain request failed after %.1f ms\n", millisecondsSince (start));
}

TEST_F (PosterTest, ASilentServerTimesOut)
{
    // In hang mode the server records the request and holds the connection open without ever
    // answering.
    LoopbackHttpServer server ("{}", LoopbackHttpServer::Mode::hang);
    ASSERT_TRUE (server.isListening());

    const auto start = std::chrono::steady_clock::now();
    const auto response = exchange (server.url(), 60000);
    const auto elapsed = millisecondsSince (start);

    EXPECT_EQ (response.error, "HTTP request failed, check your internet connection");
    // The failure may come no earlier than the read timeout, with 100 ms of slack for timer
    // granularity.
    EXPECT_GE (elapsed, HttpTransfer::readTimeoutMs - 100);
    std::printf ("silent server: request given up after %.0f ms\n", elapsed);
}

TEST_F (PosterTest, DestructionDuringAHangingRequestIsPrompt)
{
    LoopbackHttpServer server ("{}", LoopbackHttpServer::Mode::hang);
    ASSERT_TRUE (server.isListening());

    auto poster = std::make_unique<RecordingPoster>();
    poster->post (versionRequest (server.url()));
    // Waiting until the server has recorded the request makes sure the worker is past connecting
    // before the poster is destroyed.
    ASSERT_TRUE (server.waitForRequests (1, 10000));
    juce::Thread::sleep (50);   // the worker is now waiting for the reply

    const auto start = std::chrono::steady_clock::now();
    // Only the destructor is timed; it must return within a second even though the server never
    // answers.
    poster.reset();
    const auto elapsed = millisecondsSince (start);

    std::printf ("poster destroyed %.1f ms after the request hung\n", elapsed);
    EXPECT_LT (elapsed, 1000.0);
}

TEST_F (PosterTest, UndeliveredRepliesOfADestroyedPosterAreDropped)
{
    struct Poster : HttpPoster
    {
        ~Poster() override { stopPosting(); }
    };

    // Static storage with the poster's alignment lets the object be built in place and its bytes
    // wiped after destruction, and it stays valid after the test body.
    alignas (Poster) static unsigned char storage[sizeof (Poster)];
    LoopbackHttpServer server (R"({"latestVersionInt": 70000})");

    auto* poster = new (storage) Poster();
    poster->post (versionRequest (server.url()));
    // The server has written its reply, but no messages are pumped, so any delivery is still
    // pending.
    ASSERT_TRUE (server.waitForReplies (1, 10000));
    juce::Thread::sleep (200);   // reply queued for delivery, messages not pumped

    // The destroyed poster's memory is zeroed, so a late virtual call would crash.
    poster->~Poster();
    std::memset (storage, 0, sizeof (storage));
    // Pumping now runs any queued delivery; the test passes by not crashing.
    pumpMessagesFor (100);
}

TEST_F (PosterTest, RepliesReachTheirOwnPoster)
{
    // Each server returns a different latestVersion text, so a reply shows which server it came
    // from.
    LoopbackHttpServer a (R"({"latestVersionInt": 70000, "latestVersion": "a"})");
    LoopbackHttpServer b (R"({"latestVersionInt": 70000, "latestVersion": "b"})");

    RecordingPoster first, second;
    first.post (versionRequest (a.url()));
    second.post (versionRequest (b.url()));
    second.post (versionRequest (b.url()));   // two posts before the worker wakes: both served

    // Both posters are served through the same message loop, and their replies must not be
    // crossed.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return first.responses.size() == 1 && second.responses.size() == 2; }, 20000));
    EXPECT_EQ (VersionCheck::latestVersionFrom (first.responses[0]), "a");
    EXPECT_EQ (VersionCheck::latestVersionFrom (second.responses[0]), "b");
    EXPECT_EQ (VersionCheck::latestVersionFrom (second.responses[1]), "b");
}

TEST_F (PosterTest, EachEndpointIsAskedOncePerProcessAndEveryAskerHearsTheReply)
{
    LoopbackHttpServer server (R"({"latestVersionInt": 70000, "latestVersion": "1.2.0"})");
    RecordingPoster first, second, late;

    // The first call for an endpoint sends the request and returns true.
    EXPECT_TRUE (VersionCheck::postOnce (first, server.url()));
    // Later calls return false but still hand the reply over once it arrives; the call with an
    // empty URL adds no extra reply, since second ends up with exactly one.
    EXPECT_FALSE (VersionCheck::postOnce (second, server.url()));
    EXPECT_FALSE (VersionCheck::postOnce (second, ""));

    ASSERT_TRUE (pumpMessagesUntil ([&] { return first.responses.size() == 1 && second.responses.size() == 1; }, 20000));

    // After the reply: answered from it, without asking again.
    EXPECT_FALSE (VersionCheck::postOnce (late, server.url()));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return late.responses.size() == 1; }, 5000));
    pumpMessagesFor (100);
    // Three posters were answered from one request on the wire.
    EXPECT_EQ (server.numRequests(), 1);
    for (auto* poster : { &first, &second, &late })
    {
        ASSERT_EQ (poster->responses.size(), 1u);
        EXPECT_EQ (VersionCheck::latestVersionFrom (poster->responses[0]), "1.2.0");
    }
}
