// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/VersionCheck.h"
#include "about/JsonReply.h"

#include <map>

#ifndef MBC_VERSION_SERVICE_URL
 #error "MBC_VERSION_SERVICE_URL must be set by the build"
#endif
#ifndef MBC_UPDATE_PAGE_URL
 #error "MBC_UPDATE_PAGE_URL must be set by the build"
#endif

int VersionCheck::currentVersionInt()
{
    return JucePlugin_VersionCode;
}

juce::String VersionCheck::versionText()
{
    return "Version " JucePlugin_VersionString ".0";
}

juce::String VersionCheck::serviceUrl()
{
    return MBC_VERSION_SERVICE_URL;
}

juce::String VersionCheck::updatePageUrl()
{
    return MBC_UPDATE_PAGE_URL;
}

juce::String VersionCheck::hostName()
{
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
}

PostRequest VersionCheck::makeRequest (const juce::String& url, const juce::String& host)
{
    // std::map iterates in sorted key order, so the body's properties are set as host, product,
    // version however this list is written.
    const std::map<juce::String, juce::String> members {
        { "host", host },
        { "product", "mbc" },
        { "version", versionText() },
    };

    PostRequest request;
    request.url = juce::URL (url);
    request.method = "POST";
    request.headers.set ("Content-Type", "application/json");

    // Each entry becomes a property of the request body object under the same key.
    for (auto& [key, value] : members)
        request.body->setProperty (juce::Identifier (key), value);

    return request;
}

bool VersionCheck::postOnce (HttpPoster& poster, const juce::String& url)
{
    // Short-circuits: an empty URL returns false without building a request or touching the
    // poster.
    return url.isNotEmpty() && poster.postOncePerProcess (makeRequest (url, hostName()));
}

namespace
{
    double versionNumber (const juce::var& value)
    {
        if (value.isString())
        {
            // JUCE reads a numeric string digit by digit into 64 bits without
            // an overflow check: more digits than fit is no version at all.
            const auto digits = value.toString().trim().trimCharactersAtStart ("+-");
            // The length is measured after trimming whitespace and leading signs, so "-123" counts
            // three digits; anything longer than JsonReply::maxDigits reads as 0.
            if (digits.length() > (int) JsonReply::maxDigits)
                return 0.0;
            return (double) value.toString().getLargeIntValue();
        }

        // Numbers convert directly, and a bool becomes 0 or 1; objects, arrays and void fall
        // through to 0.
        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
            return (double) value;

        return 0.0;
    }

    bool isPlain (juce::juce_wchar c)
    {
        return c >= 0x20
            && ! (c >= 0x7f && c <= 0x9f)
            && ! (c >= 0x200b && c <= 0x200f)       // zero-width and direction marks
            && ! (c >= 0x2028 && c <= 0x202e)       // line/paragraph separators, embeddings
            && ! (c >= 0x2066 && c <= 0x2069)       // isolates
            && c != 0xfeff && c != 0xfffd;
    }
}

juce::String VersionCheck::plainText (const juce::String& text)
{
    juce::String plain;

    // Scanning stops once the filtered text reaches four times the limit (128 characters), which
    // bounds the work on a huge reply and leaves room for spaces that trim removes.
    for (auto p = text.getCharPointer(); ! p.isEmpty() && plain.length() < 4 * maxVersionTextLength;)
    {
        const auto c = p.getAndAdvance();

        if (isPlain (c))
            plain += juce::String::charToString (c);
    }

    // The first trim keeps outer spaces from using up the 32 characters; the second removes spaces
    // the cut leaves at the end.
    return plain.trim().substring (0, maxVersionTextLength).trim();
}

juce::String VersionCheck::latestVersionFrom (const PostResponse& response)
{
    if (response.error.isNotEmpty() || ! response.json.isObject())
        return {};

    // The reply must reach at least the build's code plus one, so an equal version is ignored;
    // with 1.1.3 (65536 + 256 + 3 = 65795), 65795 gives nothing and 65796 passes.
    if (versionNumber (response.json["latestVersionInt"]) < currentVersionInt() + 1)
        return {};

    const auto text = response.json["latestVersion"];

    // Only strings and numbers are accepted as display text; bools, objects and arrays give an
    // empty result even when the number above is newer.
    if (! (text.isString() || text.isInt() || text.isInt64() || text.isDouble()))
        return {};

    return plainText (text.toString());
}
