// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/JsonReply.h"
#include <gtest/gtest.h>

namespace
{
    // none is an empty body, with no error and no value; refused means an error message and no
    // value.
    enum class Kind { none, object, array, refused };

    struct Case
    {
        const char* name;
        std::string bytes;
        Kind kind;
    };

    // Passing the size explicitly keeps embedded NUL bytes part of the reply.
    PostResponse parse (const std::string& bytes) { return JsonReply::parse (bytes.data(), bytes.size()); }

    std::string nested (int depth)
    {
        // nested (2) gives "[[]]": depth opening brackets followed by as many closing ones.
        return std::string ((size_t) depth, '[') + std::string ((size_t) depth, ']');
    }
}

TEST (JsonReply, ParsesOnlyObjectsAndArraysOfWellFormedText)
{
    // Only an object or an array is accepted at top level, so bare numbers and text are refused;
    // the UTF-8 rows refuse overlong forms, surrogates, code points above U+10FFFF, stray or
    // missing continuation bytes and 0xff, while well-formed two- to four-byte characters pass;
    // the length 11 keeps the NUL and the {} after it; exactly maxJsonNesting levels are accepted
    // and one more is refused, and brackets inside a string do not count towards the nesting.
    const Case cases[] = {
        { "empty body",                 "",                                     Kind::none },
        { "white space then object",    " \r\n\t{\"latestVersionInt\": 65796}",  Kind::object },
        { "array",                      "[1, 2, 3]",                            Kind::array },
        { "plain text",                 "Service unavailable",                  Kind::refused },
        { "bare number",                "65796",                                Kind::refused },
        { "truncated object",           "{\"latestVersion\": ",                 Kind::refused },
        { "two-byte, three-byte, four-byte characters", "{\"v\": \"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"}", Kind::object },
        { "stray continuation byte",    "{\"v\": \"\x80\"}",                    Kind::refused },
        { "lead byte without continuation", "{\"v\": \"\xc3(\"}",               Kind::refused },
        { "overlong slash",             "{\"v\": \"\xc0\xaf\"}",                Kind::refused },
        { "overlong three-byte form",   "{\"v\": \"\xe0\x80\xaf\"}",            Kind::refused },
        { "UTF-16 surrogate",           "{\"v\": \"\xed\xa0\x80\"}",            Kind::refused },
        { "above U+10FFFF",             "{\"v\": \"\xf4\x90\x80\x80\"}",        Kind::refused },
        { "truncated at the end",       "{\"v\": 1}\xe2\x82",                   Kind::refused },
        { "byte 0xff",                  "{\"v\": \"\xff\"}",                    Kind::refused },
        { "embedded NUL",               std::string ("{\"v\": 1}\0{}", 11),     Kind::refused },
        { "nesting at the limit",       nested (JsonReply::maxJsonNesting),     Kind::array },
        { "nesting one past the limit", nested (JsonReply::maxJsonNesting + 1), Kind::refused },
        { "60000 open brackets",        std::string (60000, '['),               Kind::refused },
        { "brackets inside a string",   "{\"v\": \"" + std::string (1000, '[') + "\\\"[\"}", Kind::object },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto response = parse (c.bytes);

        switch (c.kind)
        {
            case Kind::none:
                EXPECT_TRUE (response.error.isEmpty());
                EXPECT_TRUE (response.json.isVoid());
                break;
            case Kind::object:
                EXPECT_TRUE (response.error.isEmpty()) << response.error;
                EXPECT_TRUE (response.json.isObject());
                break;
            case Kind::array:
                EXPECT_TRUE (response.error.isEmpty()) << response.error;
                EXPECT_TRUE (response.json.isArray());
                break;
            // A refused reply must not leave a partial value behind.
            case Kind::refused:
                EXPECT_TRUE (response.error.isNotEmpty());
                EXPECT_TRUE (response.json.isVoid());
                break;
        }
    }
}

TEST (JsonReply, KeepsTheTextAndTheParsersMessage)
{
    const auto ok = parse ("{\"latestVersion\": \"1.1.4\"}");
    // text keeps the reply as received, for accepted replies and refused ones alike.
    EXPECT_EQ (ok.text, "{\"latestVersion\": \"1.1.4\"}");
    EXPECT_EQ (ok.json["latestVersion"].toString(), "1.1.4");

    const auto wrongStart = parse ("<html>");
    // The parser's own message is passed on in error.
    EXPECT_TRUE (wrongStart.error.contains ("Expected '{' or '['")) << wrongStart.error;
    EXPECT_EQ (wrongStart.text, "<html>");

    const auto multibyte = parse ("{\"v\": \"\xc3\xa9\"}");
    // The two UTF-8 bytes must be decoded as a single character.
    EXPECT_EQ (multibyte.json["v"].toString(), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")));
}
