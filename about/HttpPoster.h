// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "about/PostRequest.h"
#include <memory>

class HttpPosterThread;

// Base for objects that post JSON requests on a worker thread ("Http poster")
// and receive each reply on the message thread through onResponse.
//
// A derived class must call stopPosting() first thing in its destructor:
// replies are delivered on the message thread, and only stopPosting() (which
// waits for a delivery in progress) guarantees none reaches a half-destroyed
// object when the poster is destroyed on another thread.
class HttpPoster
{
public:
    HttpPoster();
    virtual ~HttpPoster();

    // Any thread. Queues the request and wakes the worker.
    void post (PostRequest request);

    // Message thread, once per reply to this poster. Called with the process-wide
    // poster lock held: it must not destroy posters or wait for other threads.
    virtual void onResponse (const PostResponse&) {}

    // Process-wide list of endpoints already asked by some poster in this
    // process: true if url was not in it (it is now), false if it was.
    static bool claimUrl (const juce::String& url);

protected:
    // Stops the worker promptly: cancels its open request, joins it (no time
    // limit is needed, the request ends within HttpTransfer::pollIntervalMs),
    // drops queued requests and undelivered replies. After it returns,
    // onResponse is never called again. Idempotent.
    void stopPosting();

private:
    friend class HttpPosterThread;
    std::unique_ptr<HttpPosterThread> thread;

    JUCE_DECLARE_NON_COPYABLE (HttpPoster)
};
