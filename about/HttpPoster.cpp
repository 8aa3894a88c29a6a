// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/HttpPoster.h"
#include "about/HttpTransfer.h"

#include <juce_events/juce_events.h>

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    // One request and the posters waiting for its reply. Standard types only:
    // a worker may still hold it while the process exits.
    struct Job
    {
        HttpTransfer::Wire wire;            // the worker's alone once it runs
        bool oncePerProcess = false;
        std::atomic<bool> cancelled { false };

        // Guarded by posterLock.
        std::vector<HttpPoster*> posters;
        bool finished = false;
        HttpTransfer::Reply reply;          // kept for later askers of a once-per-process request
    };

    // State shared by every poster of the process. Never destroyed, so a worker
    // or a queued delivery that outlives static destruction still finds it.
    struct PosterState
    {
        juce::CriticalSection posterLock;
        std::vector<std::pair<HttpPoster*, HttpTransfer::Reply>> pendingResponses;
        std::vector<std::shared_ptr<Job>> jobs;     // running, and finished once-per-process ones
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

        for (auto& [poster, reply] : responses)
            poster->onResponse (HttpTransfer::toResponse (reply));
    }

    // Under posterLock.
    void queueDelivery (HttpPoster* poster, const HttpTransfer::Reply& reply)
    {
        auto& s = state();
        s.pendingResponses.emplace_back (poster, reply);

        if (! s.deliveryScheduled)
            s.deliveryScheduled = juce::MessageManager::callAsync (deliverPendingResponses);
    }

    // A worker may outlive every poster, and the host may unload the plug-in
    // meanwhile: keep this library mapped for the rest of the process.
    void keepCodeLoaded()
    {
        static std::once_flag once;
        std::call_once (once, [] {
            Dl_info info {};
            if (dladdr (reinterpret_cast<void*> (&keepCodeLoaded), &info) != 0 && info.dli_fname != nullptr)
                dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        });
    }
}

struct HttpPosterJobs
{
    // Worker thread, at the end of a request.
    static void finish (Job& job, HttpTransfer::Reply reply)
    {
        auto& s = state();
        const juce::ScopedLock lock (s.posterLock);
        job.finished = true;

        for (auto* poster : job.posters)
            queueDelivery (poster, reply);

        job.posters.clear();

        if (job.oncePerProcess)
            job.reply = std::move (reply);
        else
            s.jobs.erase (std::remove_if (s.jobs.begin(), s.jobs.end(), [&] (const auto& j) { return j.get() == &job; }),
                          s.jobs.end());
    }

    static void start (const std::shared_ptr<Job>& job)
    {
        keepCodeLoaded();

        try
        {
            std::thread ([job] {
                pthread_setname_np (pthread_self(), "Http poster");
                finish (*job, HttpTransfer::perform (job->wire, [&job] { return job->cancelled.load(); }));
            }).detach();
        }
        catch (const std::system_error&)
        {
            finish (*job, { HttpTransfer::failedText, {} });
        }
    }

    // Under posterLock: a new job for poster, or null when it has stopped.
    static std::shared_ptr<Job> add (HttpPoster& poster, HttpTransfer::Wire wire, bool oncePerProcess)
    {
        if (poster.stopped)
            return {};

        auto job = std::make_shared<Job>();
        job->wire = std::move (wire);
        job->oncePerProcess = oncePerProcess;
        job->posters.push_back (&poster);
        state().jobs.push_back (job);
        return job;
    }
};

HttpPoster::~HttpPoster()
{
    stopPosting();
}

void HttpPoster::post (const PostRequest& request)
{
    auto wire = HttpTransfer::prepare (request);
    std::shared_ptr<Job> job;

    {
        const juce::ScopedLock lock (state().posterLock);
        job = HttpPosterJobs::add (*this, std::move (wire), false);
    }

    if (job != nullptr)
        HttpPosterJobs::start (job);
}

bool HttpPoster::postOncePerProcess (const PostRequest& request)
{
    auto wire = HttpTransfer::prepare (request);
    auto& s = state();
    std::shared_ptr<Job> job;

    {
        const juce::ScopedLock lock (s.posterLock);

        if (stopped)
            return false;

        for (auto& j : s.jobs)
        {
            if (j->oncePerProcess && j->wire.address == wire.address)
            {
                if (j->finished)
                    queueDelivery (this, j->reply);
                else
                    j->posters.push_back (this);

                return false;
            }
        }

        job = HttpPosterJobs::add (*this, std::move (wire), true);
    }

    HttpPosterJobs::start (job);
    return true;
}

void HttpPoster::stopPosting()
{
    auto& s = state();

    // Waits for a delivery in progress on the message thread; afterwards no
    // job and no pending delivery names this poster.
    const juce::ScopedLock lock (s.posterLock);

    if (stopped)
        return;

    stopped = true;

    for (auto it = s.jobs.begin(); it != s.jobs.end();)
    {
        auto& job = **it;
        job.posters.erase (std::remove (job.posters.begin(), job.posters.end(), this), job.posters.end());

        if (! job.oncePerProcess && job.posters.empty())
        {
            job.cancelled = true;   // its worker ends on its own
            it = s.jobs.erase (it);
        }
        else
        {
            ++it;
        }
    }

    auto& pending = s.pendingResponses;
    pending.erase (std::remove_if (pending.begin(), pending.end(),
                                   [this] (const auto& entry) { return entry.first == this; }),
                   pending.end());
}
