// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "about/PostRequest.h"
#include <functional>

// Performs one request of an HttpPoster on the calling (worker) thread.
// Bounded in time (connection and read time-outs), in memory (reply size cap)
// and cancellable: shouldStop is polled every pollIntervalMs, so a request
// hanging on a silent server ends within that interval once asked to stop.
namespace HttpTransfer
{
    constexpr int connectTimeoutMs = 3000;
    constexpr int readTimeoutMs = 3000;         // no reply byte for this long ends the request
    constexpr int totalTimeoutMs = 10000;
    constexpr int maxRedirects = 5;
    constexpr int pollIntervalMs = 20;
    constexpr size_t maxReplyBytes = 64 * 1024;

    inline const juce::String failedText { "HTTP request failed, check your internet connection" };
    inline const juce::String tooLargeText { "Reply too large" };
    inline const juce::String cancelledText { "Request cancelled" };

    // Headers as request text: "Name: value\n" per header.
    juce::String headerLines (const juce::StringPairArray& headers);

    // The body as written on the wire (multi-line JSON, up to 20 decimal places).
    juce::String bodyText (const PostRequest& request);

    // True for hosts under the reserved .example and .invalid domains, which
    // never reach a real machine: such requests fail without any network access.
    bool isReservedHost (const juce::URL& url);

    PostResponse perform (const PostRequest& request, const std::function<bool()>& shouldStop);
}
