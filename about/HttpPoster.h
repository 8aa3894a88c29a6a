// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "about/PostRequest.h"

// Base for objects that post JSON requests and receive each reply on the
// message thread through onResponse.
//
// Each request runs on a worker thread of its own ("Http poster"), started
// when it is posted and ending with it; a poster that never posts starts no
// thread. A worker owns everything it touches, so a poster never waits for
// the network: not when it is destroyed, not even while a name lookup hangs.
//
// A derived class must call stopPosting() first thing in its destructor:
// replies are delivered on the message thread, and only stopPosting() (which
// waits for a delivery in progress) guarantees none reaches a half-destroyed
// object when the poster is destroyed on another thread.
class HttpPoster
{
public:
    HttpPoster() = default;
    virtual ~HttpPoster();

    // Any thread. Sends the request; its reply comes to this poster. Stopping
    // the poster cancels it.
    void post (const PostRequest& request);

    // Any thread. Sends the request once per process and address: the first
    // call sends it, and its reply goes to every poster that makes this call,
    // at once to those that call after it has arrived. The request carries on
    // when the poster that sent it is stopped. Returns whether this call sent it.
    bool postOncePerProcess (const PostRequest& request);

    // Message thread, once per reply to this poster. Called with the process-wide
    // poster lock held: it must not destroy posters or wait for other threads.
    virtual void onResponse (const PostResponse&) {}

protected:
    // After it returns, onResponse is never called again; this poster's own
    // requests are cancelled and their workers end on their own. Waits only
    // for a delivery in progress, never for the network. Idempotent.
    void stopPosting();

private:
    friend struct HttpPosterJobs;
    bool stopped = false; // guarded by the poster lock

    JUCE_DECLARE_NON_COPYABLE (HttpPoster)
};
