// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ReadableText.h"

#include <gtest/gtest.h>

// Each pair is checked in both argument orders, so the ratio must not depend on which colour is
// the text. Under the guidelines' formula (L1 + 0.05) / (L2 + 0.05), with the lighter luminance on
// top, white on black gives 1.05 / 0.05 = 21 and identical colours give 1.
TEST (ReadableText, ContrastRatiosOfKnownPairs)
{
    // Published values of the accessibility guidelines' formula.
    struct Case { juce::uint32 a, b; float ratio; };
    // The two greys fall either side of 4.5, the ratio the last check of the next test asks of
    // dark text, so a 0.01 tolerance still tells them apart.
    const Case cases[] = {
        { 0xffffffff, 0xff000000, 21.0f },
        { 0xff777777, 0xffffffff, 4.48f },
        { 0xff767676, 0xffffffff, 4.54f },
        { 0xffffffff, 0xffffffff, 1.0f },
        { 0xff0000ff, 0xffffffff, 8.59f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (ReadableText::contrast (juce::Colour (c.a), juce::Colour (c.b)), c.ratio, 0.01f);
        EXPECT_NEAR (ReadableText::contrast (juce::Colour (c.b), juce::Colour (c.a)), c.ratio, 0.01f);
    }
}

// on (background, preferred) returns the preferred colour where it is readable on that background
// and ReadableText::darkText otherwise.
TEST (ReadableText, KeepsThePreferredColourWhereItReadsAndSwitchesElsewhere)
{
    const juce::Colour white (0xfffafafa);
    EXPECT_EQ (ReadableText::on (juce::Colour (0xff9b391b), white), white);          // dark red: 6:1
    EXPECT_EQ (ReadableText::on (juce::Colour (0xffcc8b09), white), ReadableText::darkText); // amber
    EXPECT_EQ (ReadableText::on (juce::Colour (0xff3e8ba5), white), ReadableText::darkText); // cyan
    EXPECT_GE (ReadableText::contrast (juce::Colour (0xffcc8b09), ReadableText::darkText), 4.5f);
}
