// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// One queued request of an HttpPoster.
struct PostRequest
{
    juce::URL url;
    juce::String path;                  // appended to url as a child path when not empty
    juce::String method { "POST" };
    juce::StringPairArray headers;      // extra request headers
    juce::DynamicObject::Ptr body { new juce::DynamicObject() };
};

// One reply, handed to the poster on the message thread.
struct PostResponse
{
    juce::String error;                 // empty on success
    juce::var json;                     // the parsed reply; void when there is none
    juce::String text;                  // the raw reply text
};
