// The strict UTF-8 check on bytes from outside (states, preset files,
// mbc-render's arguments, version replies), against hand-classified bytes.
#include "processor/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

// Each case pairs raw bytes with the verdict the check must give. The cases cover the edges of the
// accepted range (empty input, the highest code point, the code points either side of the
// surrogate block) and each way a sequence can fail.
TEST (Utf8Text, OnlyWellFormedSequencesPass)
{
    // The bytes are held in std::string so that an embedded zero byte stays part of the data. The
    // what text labels any failing case in the test output.
    struct Case { const char* what; std::string bytes; bool wellFormed; };
    const Case cases[] = {
        { "empty", "", true },
        { "ASCII, a zero byte included", std::string ("a\0b", 3), true },
        { "two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", true },
        { "the last code point", "\xf4\x8f\xbf\xbf", true },
        { "the last before the surrogates, the first after", "\xed\x9f\xbf\xee\x80\x80", true },
        { "overlong ':' (found by fuzzing mbc-render's arguments)", "x=e\xc0\xba", false },
        { "overlong two-byte form", "\xc1\xbf", false },
        { "overlong three-byte form", "\xe0\x80\xaf", false },
        { "overlong four-byte form", "\xf0\x80\x80\xaf", false },
        { "a surrogate", "\xed\xa0\x80", false },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", false },
        { "a lead byte that never starts a sequence", "\xf5\x80\x80\x80", false },
        { "a lone continuation byte", "\x80", false },
        { "cut short", "\xe2\x82", false },
        { "a missing continuation byte", "\xe2\x82x", false },
        { "Latin-1", "caf\xe9", false },
    };
    // The length is passed explicitly, not found from a terminator. So "a\0b" is checked as three
    // bytes, and the zero byte in the middle must pass.
    for (const auto& c : cases)
        EXPECT_EQ (Utf8Text::isWellFormed (c.bytes.data(), c.bytes.size()), c.wellFormed) << c.what;
}
