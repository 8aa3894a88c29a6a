// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/JsonReply.h"
#include "about/VersionCheck.h"
#include <gtest/gtest.h>

namespace
{
    // The text reaches JsonReply::parse as raw bytes plus a length, so an empty string is parsed
    // as zero bytes, which is the empty-body case.
    PostResponse reply (const std::string& json)
    {
        return JsonReply::parse (json.data(), json.size());
    }
}

TEST (VersionCheck, ThisBuildIsVersion113)
{
    // Major, minor and patch each get their own byte position, so 1.1.3 becomes 65536 + 256 + 3 =
    // 65795, the number the reply cases compare against.
    EXPECT_EQ (VersionCheck::currentVersionInt(), 1 * 65536 + 1 * 256 + 3);
    EXPECT_EQ (VersionCheck::versionText(), "Version 1.1.3.0");
}

TEST (VersionCheck, ServiceAddressIsPort8080PathPluginInit)
{
    // Parsing with juce::URL checks the port and sub-path as URL parts, not as substrings of the
    // text.
    const juce::URL service (VersionCheck::serviceUrl());
    EXPECT_TRUE (VersionCheck::serviceUrl().startsWith ("http://"));
    EXPECT_EQ (service.getPort(), 8080);
    EXPECT_EQ (service.getSubPath(), "pluginInit");
    EXPECT_TRUE (VersionCheck::updatePageUrl().isNotEmpty());
}

TEST (VersionCheck, RequestIsAJsonPostWithSortedMembers)
{
    // Port 9 and "Some Host" are arbitrary. The URL must pass through unchanged, the separate path
    // must stay empty, and the host must become the body's host member.
    const auto request = VersionCheck::makeRequest ("http://127.0.0.1:9/pluginInit", "Some Host");

    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.url.toString (true), "http://127.0.0.1:9/pluginInit");
    EXPECT_TRUE (request.path.isEmpty());
    ASSERT_EQ (request.headers.size(), 1);
    EXPECT_EQ (request.headers.getAllKeys()[0], "Content-Type");
    EXPECT_EQ (request.headers["Content-Type"], "application/json");

    // The members are expected in alphabetical order, host, product, version, so the body
    // serialises the same way every time.
    auto& members = request.body->getProperties();
    ASSERT_EQ (members.size(), 3);
    EXPECT_EQ (members.getName (0).toString(), "host");
    EXPECT_EQ (members.getName (1).toString(), "product");
    EXPECT_EQ (members.getName (2).toString(), "version");
    EXPECT_EQ (members.getValueAt (0).toString(), "Some Host");
    EXPECT_EQ (members.getValueAt (1).toString(), "mbc");
    EXPECT_EQ (members.getValueAt (2).toString(), "Version 1.1.3.0");
}

TEST (VersionCheck, LatestVersionOnlyFromANewerObjectReply)
{
    // Ten thousand nines check that over-long text is cut down to the fixed maximum length.
    const std::string huge (10000, '9');

    // A reply yields text only when it is an object whose latestVersionInt, read as a number even
    // from a numeric string, exceeds 65795. Fractional, beyond-32-bit and huge values count as
    // newer. Negative, non-numeric and object values, and arrays, give nothing. The text may be a
    // string or a number, and control and bidi characters are removed from it.
    const struct { const char* name; std::string json; const char* expected; } cases[] = {
        { "this version",               R"({"latestVersionInt": 65795, "latestVersion": "1.1.3"})",  "" },
        { "this version, other text",   R"({"latestVersionInt": 65795, "latestVersion": "9.9.9"})",  "" },
        { "next patch",                 R"({"latestVersionInt": 65796, "latestVersion": "1.1.4"})",  "1.1.4" },
        { "numeric string",             R"({"latestVersionInt": "70000", "latestVersion": "1.2.0"})", "1.2.0" },
        { "fractional number",          R"({"latestVersionInt": 65796.5, "latestVersion": "1.1.4"})", "1.1.4" },
        { "beyond 32 bits",             R"({"latestVersionInt": 4295033091, "latestVersion": "x"})", "x" },
        { "huge double",                R"({"latestVersionInt": 1e300, "latestVersion": "2.0"})",    "2.0" },
        { "negative",                   R"({"latestVersionInt": -65796, "latestVersion": "1.1.4"})", "" },
        { "missing integer",            R"({"latestVersion": "1.1.4"})",                             "" },
        { "non-numeric string",         R"({"latestVersionInt": "new", "latestVersion": "1.1.4"})",  "" },
        { "integer as object",          R"({"latestVersionInt": {}, "latestVersion": "1.1.4"})",     "" },
        { "missing text",               R"({"latestVersionInt": 65796})",                            "" },
        { "text is an object",          R"({"latestVersionInt": 65796, "latestVersion": {"a": 1}})", "" },
        { "text is an array",           R"({"latestVersionInt": 65796, "latestVersion": [1, 2]})",   "" },
        { "text is a number",           R"({"latestVersionInt": 65796, "latestVersion": 1.5})",      "1.5" },
        { "array",                      R"([{"latestVersionInt": 70000, "latestVersion": "1.2.0"}])", "" },
        { "empty body",                 "",                                                          "" },
        { "not JSON",                   "latestVersion=1.2.0",                                       "" },
        { "control characters",         R"({"latestVersionInt": 70000, "latestVersion": "1.2\n\u0007.0\t\r"})", "1.2.0" },
        { "bidi override",              R"({"latestVersionInt": 70000, "latestVersion": "\u202e0.2.1\u202c"})", "0.2.1" },
        { "only control characters",    R"({"latestVersionInt": 70000, "latestVersion": "\n\r\t"})", "" },
        { "huge text",                  R"({"latestVersionInt": 70000, "latestVersion": ")" + huge + "\"}",
                                        "99999999999999999999999999999999" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case goes through the same parse step that server replies take, so parsing and the
        // version decision are checked together.
        EXPECT_EQ (VersionCheck::latestVersionFrom (reply (c.json)), juce::String (c.expected));
    }
}

TEST (VersionCheck, AFailedRequestOffersNothing)
{
    // A response that has both an error and a valid newer body shows that the error wins and the
    // body is ignored.
    PostResponse failed;
    failed.error = "HTTP request failed, check your internet connection";
    failed.json = juce::JSON::parse (R"({"latestVersionInt": 70000, "latestVersion": "1.2.0"})");
    EXPECT_EQ (VersionCheck::latestVersionFrom (failed), "");
}

TEST (VersionCheck, PlainTextKeepsPrintableCharacters)
{
    // Surrounding spaces are trimmed while inner spaces stay. Accented letters survive, and the
    // non-printing characters between the digits are dropped, leaving 123.
    EXPECT_EQ (VersionCheck::plainText ("  1.2.0 beta  "), "1.2.0 beta");
    EXPECT_EQ (VersionCheck::plainText (juce::String (juce::CharPointer_UTF8 ("1.2 \xc3\xa9t\xc3\xa9"))),
               juce::String (juce::CharPointer_UTF8 ("1.2 \xc3\xa9t\xc3\xa9")));
    EXPECT_EQ (VersionCheck::plainText (juce::String (juce::CharPointer_UTF8 ("1\xe2\x80\xa8" "2\xc2\x85" "3"))), "123");
    // An input of 2000 characters comes out exactly maxVersionTextLength long.
    EXPECT_EQ (VersionCheck::plainText (juce::String::repeatedString ("ab", 1000)).length(),
               VersionCheck::maxVersionTextLength);
}
