// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/HttpPoster.h"
#include "about/HttpTransfer.h"

#include <juce_events/juce_events.h>
#include <deque>
#include <vector>

namespace
{
    // State shared by every poster of the process. Never destroyed, so a worker
    // or a queued delivery that outlives static destruction still finds it.
    struct PosterState
    {
        juce::CriticalSection posterLock;
        std::vector<std::pair<HttpPoster*, PostResponse>> pendingResponses;
        juce::StringArray postedUrls;
        bool deliveryScheduled = false;
    };

    PosterState& state()
    {
        static auto* shared = new PosterState();
        return *shared;
    }

    // Message thread: hands every waiting reply to its poster, in arrival order.
    void deliverPendingResponses()
    {
        auto& s = state();
        const juce::ScopedLock lock (s.posterLock);
        auto responses = std::move (s.pendingResponses);
        s.pendingResponses.clear();
        s.deliveryScheduled = false;

        for (auto& [poster, response] : responses)
            poster->onResponse (response);
    }
}

class HttpPosterThread : public juce::Thread
{
public:
    explicit HttpPosterThread (HttpPoster& p) : juce::Thread ("Http poster"), poster (p) {}

    // Guarded by posterLock.
    std::deque<PostRequest> fifo;
    bool stopped = false;

    void run() override
    {
        while (! threadShouldExit())
        {
            wait (-1);

            // Serve everything queued: two posts may share one wake-up.
            while (! threadShouldExit())
            {
                PostRequest request;

                {
                    const juce::ScopedLock lock (state().posterLock);

                    if (fifo.empty())
                        break;

                    request = std::move (fifo.front());
                    fifo.pop_front();
                }

                auto response = HttpTransfer::perform (request, [this] { return threadShouldExit(); });

                auto& s = state();
                const juce::ScopedLock lock (s.posterLock);

                if (stopped || threadShouldExit())
                    break;

                s.pendingResponses.emplace_back (&poster, std::move (response));

                if (! s.deliveryScheduled)
                    s.deliveryScheduled = juce::MessageManager::callAsync (deliverPendingResponses);
            }
        }
    }

private:
    HttpPoster& poster;
};

HttpPoster::HttpPoster()
    : thread (std::make_unique<HttpPosterThread> (*this))
{
    thread->startThread();
}

HttpPoster::~HttpPoster()
{
    stopPosting();
}

void HttpPoster::post (PostRequest request)
{
    {
        const juce::ScopedLock lock (state().posterLock);

        if (thread->stopped)
            return;

        thread->fifo.push_back (std::move (request));
    }

    thread->notify();
}

bool HttpPoster::claimUrl (const juce::String& url)
{
    auto& s = state();
    const juce::ScopedLock lock (s.posterLock);
    return s.postedUrls.addIfNotAlreadyThere (url);
}

void HttpPoster::stopPosting()
{
    auto& s = state();

    {
        // Waits for a delivery in progress on the message thread; after this
        // block the worker adds nothing and delivery skips this poster.
        const juce::ScopedLock lock (s.posterLock);

        if (thread->stopped)
            return;

        thread->stopped = true;
        thread->fifo.clear();

        auto& pending = s.pendingResponses;
        pending.erase (std::remove_if (pending.begin(), pending.end(),
                                       [this] (const auto& entry) { return entry.first == this; }),
                       pending.end());
    }

    thread->signalThreadShouldExit();
    thread->notify();
    thread->waitForThreadToExit (-1);
}
