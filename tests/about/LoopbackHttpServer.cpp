// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/LoopbackHttpServer.h"

namespace
{
    // Only the IPv4 loopback address is bound, so the server cannot be reached from outside this
    // machine.
    constexpr auto loopback = "127.0.0.1";

    // Reads until the end of the headers and then Content-Length body bytes.
    bool readRequest (juce::StreamingSocket& socket, juce::MemoryBlock& raw, size_t& headerEnd)
    {
        // A 5 s deadline covers the whole read, so a client that stalls partway through a request
        // holds the server thread no longer than that.
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        char buffer[4096];
        // -1 means the end of the headers has not been found yet; the data is searched again after
        // each read until it is.
        long contentLength = -1;

        for (;;)
        {
            if (contentLength < 0)
            {
                const auto text = raw.toString();
                const auto end = text.indexOf ("\r\n\r\n");

                if (end >= 0)
                {
                    // headerEnd includes the blank line: headers ending at offset 100 give
                    // headerEnd 104, and with Content-Length 20 the request is complete once 124
                    // bytes are held.
                    headerEnd = (size_t) end + 4;
                    // A request without a Content-Length header is taken to have an empty body.
                    contentLength = 0;

                    for (auto& line : juce::StringArray::fromLines (text.substring (0, end)))
                        if (line.startsWithIgnoreCase ("Content-Length:"))
                            contentLength = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
                }
            }

            if (contentLength >= 0 && raw.getSize() >= headerEnd + (size_t) contentLength)
                return true;

            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            // Waiting 50 ms at a time keeps the deadline checked; -1 is a socket error, and 0 is a
            // timeout that simply loops.
            const auto ready = socket.waitUntilReady (true, 50);

            if (ready < 0)
                return false;

            if (ready == 0)
                continue;

            // The read does not block for a full buffer, so whatever has arrived is taken; 0 or
            // less means the peer closed or failed.
            const auto n = socket.read (buffer, (int) sizeof (buffer), false);

            if (n <= 0)
                return false;

            raw.append (buffer, (size_t) n);
        }
    }
}

LoopbackHttpServer::LoopbackHttpServer (juce::MemoryBlock replyBody, Mode m, int replyDelayMs)
    : juce::Thread ("Loopback HTTP"), reply (std::move (replyBody)), mode (m), delayMs (replyDelayMs)
{
    // Port 0 lets the system choose a free port, which is read back for url().
    listening = listener.createListener (0, loopback);
    boundPort = listening ? listener.getBoundPort() : 0;

    // The thread runs only when a listener exists; tests check isListening before relying on it.
    if (listening)
        startThread();
}

// The string's UTF-8 bytes become the body, without the terminating NUL.
LoopbackHttpServer::LoopbackHttpServer (const juce::String& replyBody, Mode m, int replyDelayMs)
    : LoopbackHttpServer (juce::MemoryBlock (replyBody.toRawUTF8(), replyBody.getNumBytesAsUTF8()), m, replyDelayMs)
{
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The thread is stopped before the listener closes; run polls every 20 ms, so it sees the flag
    // soon after any client it is serving.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    listener.close();
}

juce::String LoopbackHttpServer::url (const juce::String& path) const
{
    return "http://" + juce::String (loopback) + ":" + juce::String (boundPort) + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    const juce::ScopedLock sl (lock);
    // A copy taken under the lock is returned, so callers can read it while the server thread goes
    // on recording.
    return recorded;
}

int LoopbackHttpServer::numRequests() const
{
    const juce::ScopedLock sl (lock);
    return (int) recorded.size();
}

bool LoopbackHttpServer::waitForRequests (int n, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Polls every 2 ms until the count is reached or the deadline passes.
    while (numRequests() < n)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

bool LoopbackHttpServer::waitForReplies (int n, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // The same polling, applied to the count of replies written.
    while (replies < n)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

int LoopbackHttpServer::unusedPort()
{
    juce::StreamingSocket probe;

    // Binding port 0 makes the system pick a free port, which is released at once; 0 is returned
    // when the bind fails.
    if (! probe.createListener (0, loopback))
        return 0;

    const auto port = probe.getBoundPort();
    probe.close();
    return port;
}

void LoopbackHttpServer::run()
{
    // Clients are served one at a time on this thread, so a reply delay also holds back the next
    // connection.
    while (! threadShouldExit())
    {
        // A 20 ms wait keeps threadShouldExit checked while no client is connecting.
        if (listener.waitUntilReady (true, 20) <= 0)
            continue;

        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

        if (client != nullptr)
            serve (std::move (client));
    }

    // Hung connections stay open until the loop ends and are closed here.
    hungClients.clear();
}

void LoopbackHttpServer::serve (std::unique_ptr<juce::StreamingSocket> client)
{
    juce::MemoryBlock raw;
    size_t headerEnd = 0;

    if (! readRequest (*client, raw, headerEnd))
        return;

    Request request;
    // trimEnd drops the blank line that ends the headers; the first line is the request line, and
    // each later line is split at its first colon into name and value.
    auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (static_cast<const char*> (raw.getData()),
                                                                       (int) headerEnd).trimEnd());
    request.requestLine = lines[0];

    for (int i = 1; i < lines.size(); ++i)
        request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false),
                             lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    request.body = juce::String::fromUTF8 (static_cast<const char*> (raw.getData()) + headerEnd,
                                           (int) (raw.getSize() - headerEnd));

    {
        const juce::ScopedLock sl (lock);
        // The request is recorded before the mode is checked, so requests in hang and
        // close-without-reply modes also count in numRequests.
        recorded.push_back (request);
    }

    if (mode == Mode::hang)
    {
        // Holding on to the socket keeps it open, so the client waits for a reply that never
        // comes.
        hungClients.push_back (std::move (client));
        return;
    }

    if (mode == Mode::closeWithoutReply)
        return;

    if (delayMs > 0)
        juce::Thread::sleep (delayMs);

    juce::MemoryOutputStream out;
    // Connection: close together with an exact Content-Length lets the client know where the body
    // ends.
    out << "HTTP/1.1 200 OK\r\n"
        << "Content-Type: application/json\r\n"
        << "Content-Length: " << (int) reply.getSize() << "\r\n"
        << "Connection: close\r\n\r\n";
    out.write (reply.getData(), reply.getSize());

    const auto* data = static_cast<const char*> (out.getData());
    const auto size = (int) out.getDataSize();

    // Partial writes resume from the count already written; the loop gives up if the socket is not
    // writable within 2 s or a write fails.
    for (int written = 0; written < size;)
    {
        if (client->waitUntilReady (false, 2000) <= 0)
            break;

        const auto n = client->write (data + written, size - written);

        if (n <= 0)
            break;

        written += n;
    }

    // replies is counted after the write loop, and this count is what waitForReplies waits on.
    ++replies;
}
