// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "about/HttpPoster.h"

// The processor's start-up question to the version service: once per host
// process, is there a newer version than this build?
namespace VersionCheck
{
    // major * 65536 + minor * 256 + patch of this build (1.1.3).
    int currentVersionInt();

    // "Version 1.1.3.0"
    juce::String versionText();

    // Build settings (CMake cache variables MBC_VERSION_SERVICE_URL, MBC_UPDATE_PAGE_URL).
    juce::String serviceUrl();
    juce::String updatePageUrl();

    // POST to serviceUrl with "Content-Type: application/json" and the body
    // {"host", "product", "version"} in that (sorted) order.
    PostRequest makeRequest (const juce::String& serviceUrl, const juce::String& hostName);

    // File name of the host application's executable.
    juce::String hostName();

    // Asks serviceUrl once per process (nothing when it is empty): the first
    // call posts the request, and every poster that calls gets its reply,
    // even when the poster that sent it is gone. Returns whether it posted.
    bool postOnce (HttpPoster& poster, const juce::String& serviceUrl);

    // The latest-version text a reply offers: non-empty only for a JSON object
    // whose "latestVersionInt" is newer than this build; reduced to plain text.
    juce::String latestVersionFrom (const PostResponse& response);

    // Printable characters only (no control, line-breaking or bidi-override
    // characters), trimmed, at most maxVersionTextLength characters.
    constexpr int maxVersionTextLength = 32;
    juce::String plainText (const juce::String& text);
}
