// A reply with a run of more than 18 digits, or an exponent of more than 9,
// is refused before JUCE reads it: JUCE's JSON parser and its string-to-number
// reading accumulate digits in a 64-bit integer (an exponent in an int)
// without an overflow check. (Found by fuzzing the version reply; under
// UndefinedBehaviorSanitizer the parser stopped the process.)
#include "about/JsonReply.h"
#include "about/VersionCheck.h"

#include <gtest/gtest.h>

#include <cstring>

TEST (JsonReplyNumbers, RunsOfMoreThanEighteenDigitsAreRefused)
{
    struct Case { const char* reply; bool refused; };
    const Case cases[] = {
        { "[1, 1000000000000000000000000000h", true }, // the fuzzer's find
        { "{\"latestVersionInt\": 99999999999999999999, \"latestVersion\": \"9.9\"}", true },
        { "{\"latestVersionInt\": 999999999999999999, \"latestVersion\": \"9.9\"}", false },   // 18 digits
        { "{\"latestVersionInt\": 65796, \"latestVersion\": \"1.1.4\", \"build\": \"12345678901234567\"}", false },
        { "{\"la|est\": 6596e670000000000.V}", true },                                 // the fuzzer's second find
        { "{\"latestVersionInt\": 6.5e-1234567890, \"latestVersion\": \"9\"}", true },
        { "{\"latestVersionInt\": 6.5797e4, \"latestVersion\": \"1.1.5\", \"time\": 1700000000}", false },
    };
    for (const auto& c : cases)
    {
        const auto response = JsonReply::parse (c.reply, std::strlen (c.reply));
        EXPECT_EQ (response.error == "Reply has a number too long to read", c.refused) << c.reply << ": " << response.error;
        EXPECT_EQ (response.json.isVoid(), c.refused) << c.reply;
        EXPECT_EQ (VersionCheck::latestVersionFrom (response).isEmpty(), c.refused) << c.reply;
    }
}

// Strings are text to the parser: a long run of digits in one is read, shown
// cut to length as version text, and never turned into a version number.
TEST (JsonReplyNumbers, LongDigitRunsInStringsAreTextNotNumbers)
{
    struct Case { const char* reply; const char* offered; };
    const Case cases[] = {
        { "{\"latestVersionInt\": \"1234567890123456789\", \"latestVersion\": \"9.9\"}", "" },   // 19 digits: no number
        { "{\"latestVersionInt\": \"-99999999999999999999999\", \"latestVersion\": \"9.9\"}", "" },
        { "{\"latestVersionInt\": \"999999999999999999\", \"latestVersion\": \"9.9\"}", "9.9" }, // 18 digits
        { "{\"latestVersionInt\": 70000, \"latestVersion\": \"2.0 build 123456789012345678901234\"}",
          "2.0 build 1234567890123456789012" },
        { "{\"latestVersionInt\": 70000, \"note\": \"\\\"12345678901234567890\\\"\", \"latestVersion\": \"2.0\"}", "2.0" },
    };
    for (const auto& c : cases)
    {
        const auto response = JsonReply::parse (c.reply, std::strlen (c.reply));
        EXPECT_TRUE (response.error.isEmpty()) << c.reply << ": " << response.error;
        EXPECT_EQ (VersionCheck::latestVersionFrom (response), juce::String (c.offered)) << c.reply;
    }
}

// JUCE's parser takes whatever follows a minus as the number's first digit,
// a quote too, and then reads the digits of the string behind it as one
// number: such a reply is refused (found by fuzzing the version reply, an
// integer overflow under UndefinedBehaviorSanitizer). A minus inside a string,
// or before a digit, is fine.
TEST (JsonReplyNumbers, AMinusSignMustStartANumber)
{
    struct Case { const char* reply; bool refused; };
    const Case cases[] = {
        { "{\"latestVersionInt\":\" 74953\", \"latestVersion\":-\"555555555555556430920\x0c\x0c" "734.\\n\"}", true }, // the fuzzer's find
        { "{\"latestVersionInt\": -\"5\", \"latestVersion\": \"9.9\"}", true },
        { "{\"latestVersionInt\": 70000, \"latestVersion\": \"9.9\", \"x\": -}", true },
        { "{\"latestVersionInt\": 70000, \"latestVersion\": \"9.9\", \"x\": -", true },
        { "{\"latestVersionInt\": 70000, \"latestVersion\": \"9.9\", \"x\": -1.5e-3}", false },
        { "{\"latestVersionInt\": 70000, \"latestVersion\": \"9.9-beta\", \"x\": \"-\\\"-\"}", false },
    };
    for (const auto& c : cases)
    {
        const auto response = JsonReply::parse (c.reply, std::strlen (c.reply));
        EXPECT_EQ (response.error == "Reply has a minus sign without a number", c.refused) << c.reply << ": " << response.error;
        EXPECT_EQ (response.json.isVoid(), c.refused) << c.reply;
        EXPECT_EQ (VersionCheck::latestVersionFrom (response).isEmpty(), c.refused) << c.reply;
    }
}
