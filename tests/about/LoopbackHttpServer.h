// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <vector>

// A tiny HTTP server on 127.0.0.1 (a free port) for the version-check tests.
// It records every request and answers each with the same canned reply, or
// never answers (hang), or closes without answering. Nothing else is contacted.
class LoopbackHttpServer : private juce::Thread
{
public:
    enum class Mode { reply, hang, closeWithoutReply };

    struct Request
    {
        juce::String requestLine;
        juce::StringPairArray headers;  // names as sent
        juce::String body;
    };

    explicit LoopbackHttpServer (juce::MemoryBlock replyBody, Mode mode = Mode::reply, int replyDelayMs = 0);
    explicit LoopbackHttpServer (const juce::String& replyBody, Mode mode = Mode::reply, int replyDelayMs = 0);
    ~LoopbackHttpServer() override;

    bool isListening() const { return listening; }
    int port() const { return boundPort; }
    juce::String url (const juce::String& path = "/pluginInit") const;

    std::vector<Request> requests() const;
    int numRequests() const;
    int numReplies() const { return replies; }

    // Waits (without pumping messages) until n requests have been read.
    bool waitForRequests (int n, int timeoutMs) const;
    // Waits until n replies have been written.
    bool waitForReplies (int n, int timeoutMs) const;

    // A port on 127.0.0.1 with nothing listening (bound, then closed).
    static int unusedPort();

private:
    void run() override;
    void serve (std::unique_ptr<juce::StreamingSocket> client);

    const juce::MemoryBlock reply;
    const Mode mode;
    const int delayMs;
    juce::StreamingSocket listener;
    bool listening = false;
    int boundPort = 0;

    juce::CriticalSection lock;
    std::vector<Request> recorded;
    std::vector<std::unique_ptr<juce::StreamingSocket>> hungClients;   // server thread only
    std::atomic<int> replies { 0 };
};
