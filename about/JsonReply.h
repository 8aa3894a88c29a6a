// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "about/PostRequest.h"

// Turns the raw bytes of a reply into a PostResponse: text, parsed JSON, error.
// Refuses (with an error and no JSON) replies that would be unsafe to hand to
// JUCE's recursive parser or to the UI: invalid UTF-8, embedded NULs,
// nesting deeper than maxJsonNesting, numbers with runs of more than maxDigits
// digits and exponents of more than maxExponentDigits digits.
namespace JsonReply
{
    constexpr int maxJsonNesting = 32;
    constexpr size_t maxDigits = 18;
    constexpr size_t maxExponentDigits = 9;

    PostResponse parse (const void* data, size_t size);
}
