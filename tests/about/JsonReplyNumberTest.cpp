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
        { "{\"latestVersionInt\": \"1234567890123456789\", \"latestVersion\": \"9.9\"}", true }, // 19 digits in a string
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
