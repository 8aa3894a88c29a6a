// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "about/PostRequest.h"
#include <functional>

#include <string>
#include <vector>

// One request of an HttpPoster, in three steps: prepare on the posting
// thread, perform on the request's worker, toResponse on the message thread.
// The worker's step uses only the standard library and libcurl, so a worker
// still running while the process exits touches none of JUCE's statics.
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

    constexpr const char* failedText = "HTTP request failed, check your internet connection";
    constexpr const char* tooLargeText = "Reply too large";
    constexpr const char* cancelledText = "Request cancelled";

    // Headers as request text: "Name: value\n" per header.
    juce::String headerLines (const juce::StringPairArray& headers);

    // The body as written on the wire (multi-line JSON, up to 20 decimal places).
    juce::String bodyText (const PostRequest& request);

    // True for hosts under the reserved .example and .invalid domains, which
    // never reach a real machine: such requests fail without any network access.
    bool isReservedHost (const juce::URL& url);

    // What goes on the wire, in plain standard types.
    struct Wire
    {
        std::string address, method, body;
        std::vector<std::string> headers;   // "Name: value"
        bool reservedHost = false;
    };

    struct Reply
    {
        const char* error = nullptr;        // null on success, else one of the texts above
        std::string body;
    };

    Wire prepare (const PostRequest& request);
    Reply perform (const Wire& wire, const std::function<bool()>& shouldStop);
    PostResponse toResponse (const Reply& reply);
}
