// The spinner driven as a user would: mouse events through the window's peer
// and key presses to the focused component.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ValueSpinner.h"

#include "editor/MBCLookAndFeel.h"
#include "editor/Theme.h"
#include "GuiTestSupport.h"

#include <algorithm>
#include <cmath>

using mbctest::pumpMessages;

namespace
{
// Records the spinner's value at each change callback, so tests can count messages and check what
// each one carried. The static_cast holds because the spinner is the only broadcaster this
// listener is added to.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster* b) override
    {
        values.push_back (static_cast<ValueSpinner*> (b)->getValue());
    }
    std::vector<double> values;
};

class SpinnerTest : public ::testing::Test
{
protected:
    // The theme and default look-and-feel are set before the spinner is built. TearDown clears the
    // default only after the spinner is gone, so the member lnf is never left installed as the
    // default.
    void SetUp() override
    {
        Theme::reload();
        juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
        spinner = std::make_unique<ValueSpinner>();
        // The window is 720 tall so that the 700-tall spinner at y = 10 fits inside it with room
        // to spare.
        window.setBounds (100, 100, 200, 720);
        window.addAndMakeVisible (*spinner);
        // Tall, so that a long drag stays inside the spinner.
        spinner->setBounds (60, 10, 80, 700);
        // The window is put on the desktop, brought to the front and given pumped messages, so its
        // peer exists before any mouse event is sent. Then the window takes the keyboard focus, so
        // each test starts with the spinner unfocused.
        window.addToDesktop (mbctest::testWindowStyle);
        window.setVisible (true);
        // The window keeps the focus, as the panel's focus eater does.
        window.setWantsKeyboardFocus (true);
        window.toFront (true);
        pumpMessages (100);
        window.grabKeyboardFocus();
        // The listener is added last, so nothing done during setup is counted.
        spinner->addChangeListener (&changes);
    }

    void TearDown() override
    {
        // The listener is removed while the spinner still exists. The window leaves the desktop
        // before the spinner is destroyed.
        spinner->removeChangeListener (&changes);
        window.removeFromDesktop();
        spinner.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // The fields are assigned before setValue, which clamps against minimum and maximum and
    // formats with suffix, so the shown text reflects the new settings. As the first test shows,
    // setValue sends no change message.
    void configure (const char* suffix, double lo, double hi, double sensitivity, bool log, double def, double value)
    {
        spinner->suffix = suffix;
        spinner->minimum = lo;
        spinner->maximum = hi;
        spinner->sensitivity = sensitivity;
        spinner->logarithmic = log;
        spinner->defaultValue = def;
        spinner->setValue (value);
    }

    // Drag from y0 to y1 (spinner coordinates) in steps, then release.
    void drag (float y0, float y1, int steps = 10)
    {
        // x = 40 is the horizontal middle of the 80-wide spinner. Each intermediate point is a
        // separate drag event. The checks before release confirm the spinner is dragging and has
        // not taken the focus.
        mbctest::MouseDriver mouse (*spinner);
        mouse.down ({ 40, y0 });
        for (int i = 1; i <= steps; ++i)
            mouse.drag ({ 40, y0 + (y1 - y0) * (float) i / (float) steps });
        EXPECT_TRUE (spinner->isDragging());
        EXPECT_FALSE (spinner->hasKeyboardFocus (false));
        mouse.up ({ 40, y1 });
    }

    MBCLookAndFeel lnf;
    juce::Component window;
    std::unique_ptr<ValueSpinner> spinner;
    ChangeCounter changes;
};
} // namespace

TEST_F (SpinnerTest, SetValueClampsAndShowsOneDecimalWithSuffixWithoutMessages)
{
    // With one decimal, 30 shows as "30.0ms". Out-of-range values clamp: 1000 becomes 999.9 and -5
    // becomes 1. After a NaN, getValue still reads 1.0.
    configure ("ms", 1, 999.9, 0.01, true, 30, 30);
    EXPECT_EQ (spinner->getText(), "30.0ms");
    spinner->setValue (1000);
    EXPECT_EQ (spinner->getText(), "999.9ms");
    spinner->setValue (-5);
    EXPECT_EQ (spinner->getValue(), 1.0);
    spinner->setValue (std::nan (""));
    EXPECT_EQ (spinner->getValue(), 1.0);
    configure ("dB", -24, 24, 0.1, false, 0, -3.5);
    EXPECT_EQ (spinner->getText(), "-3.5dB");
    // Messages are pumped so that any queued change notification would have arrived before the
    // emptiness check.
    pumpMessages (20);
    EXPECT_TRUE (changes.values.empty());
}

TEST_F (SpinnerTest, LogarithmicDragUpMultipliesAndStopsAtMaximum)
{
    // A logarithmic drag multiplies by exp(sensitivity × pixels). Dragging 100 px up gives 2 ×
    // exp(0.005 × 100) = 2 × 1.6487 ≈ 3.297, which shows as "3.3:1".
    configure (":1", 1, 20, 0.005, true, 2, 2);
    drag (600, 500);
    EXPECT_NEAR (spinner->getValue(), 2.0 * std::exp (0.5), 1e-9);
    EXPECT_EQ (spinner->getText(), "3.3:1");
    EXPECT_FALSE (spinner->isDragging());
    // One message per drag step plus one at release.
    EXPECT_EQ (changes.values.size(), 11u);
    EXPECT_FALSE (spinner->hasKeyboardFocus (false));

    // A 680 px drag upward would multiply by exp(3.4) ≈ 30, far past 20, so the value stops at the
    // maximum.
    drag (690, 10, 20);
    EXPECT_EQ (spinner->getValue(), 20.0);
    const auto before = changes.values.size();
    // Already at the maximum, a further drag still sends one message per step plus one at release,
    // even though the value does not change.
    drag (400, 300);
    EXPECT_EQ (spinner->getValue(), 20.0);
    EXPECT_EQ (changes.values.size(), before + 11);
}

TEST_F (SpinnerTest, LinearDragDownSubtracts)
{
    // A linear drag adds sensitivity × pixels, with downward movement subtracting. 50 px down ×
    // 0.1 gives -5 dB. 40 px up × 0.25 takes 50 to 60.
    configure ("dB", -24, 24, 0.1, false, 0, 0);
    drag (300, 350, 5);
    EXPECT_NEAR (spinner->getValue(), -5.0, 1e-9);
    EXPECT_EQ (spinner->getText(), "-5.0dB");
    configure ("%", 0, 100, 0.25, false, 100, 50);
    drag (300, 260, 4);
    EXPECT_NEAR (spinner->getValue(), 60.0, 1e-9);
}

TEST_F (SpinnerTest, ClickThenTypeAndReturnCommitsOnce)
{
    configure ("ms", 1, 999.9, 0.01, true, 30, 30);
    mbctest::MouseDriver mouse (*spinner);
    // A click without movement opens typing: the suffix is dropped, the whole number "30.0" (four
    // characters) is selected, and no message is sent yet.
    mouse.click ({ 40, 300 });
    ASSERT_TRUE (spinner->hasKeyboardFocus (false));
    EXPECT_EQ (spinner->getText(), "30.0");
    EXPECT_EQ (spinner->getHighlightedRegion(), juce::Range<int> (0, 4));
    EXPECT_TRUE (changes.values.empty());

    // The typed text replaces the selection. Return commits it, gives the focus back, and sends
    // exactly one message carrying 45.
    mbctest::typeText (*spinner, "45");
    mbctest::pressKey (*spinner, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (spinner->hasKeyboardFocus (false));
    EXPECT_EQ (spinner->getText(), "45.0ms");
    ASSERT_EQ (changes.values.size(), 1u);
    EXPECT_EQ (changes.values[0], 45.0);
}

TEST_F (SpinnerTest, TypedEntryIsClampedAndJunkRefused)
{
    // A refused entry leaves the value at 30 but still sends one message and shows the refusal
    // mark. Accepted entries are clamped, so "0" becomes 1.0.
    constexpr double kept = 30.0;
    struct Case { const char* typed; double expected; };
    const Case cases[] = {
        { "1000", 999.9 },   // clamped
        { "0", 1.0 },        // below the range
        { "12,5", 12.5 },    // a decimal comma
        { "0.25s", 250.0 },  // seconds
        { "250 ms", 250.0 },
        { "1.5s", 999.9 },
        { "abc", kept },     // refused: the value stays
        { "", kept },
        { "nan", kept },
        { "1.2.3", kept },
        { "-", kept },
        { "1e99", kept },    // no exponents (this gave 199 ms)
        { "12dB", kept },    // another unit
    };
    configure ("ms", 1, 999.9, 0.01, true, 30, 30);
    // The unit tells the spinner which field rules to parse with, so "0.25s" is read as seconds
    // and converted to 250 ms.
    spinner->unit = TypedValueParser::Unit::milliseconds;
    mbctest::MouseDriver mouse (*spinner);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        changes.values.clear();
        // Moving the driver's clock forward keeps each click from being taken as the second half
        // of a double-click.
        mouse.advance (1000);
        mouse.click ({ 40, 300 });
        ASSERT_TRUE (spinner->hasKeyboardFocus (false));
        // Delete clears the selected text before the new text is typed, so "" really commits an
        // empty field.
        mbctest::pressKey (*spinner, juce::KeyPress (juce::KeyPress::deleteKey));
        mbctest::typeText (*spinner, c.typed);
        mbctest::pressKey (*spinner, juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_NEAR (spinner->getValue(), c.expected, 1e-9);
        // The committed value is shown again with one decimal and the suffix, for example 12.5 as
        // "12.5ms".
        EXPECT_EQ (spinner->getText(), juce::String (c.expected, 1) + "ms");
        EXPECT_EQ (spinner->isRefusalShowing(), c.expected == kept);
        ASSERT_EQ (changes.values.size(), 1u);
        spinner->setValue (30);
    }
}

TEST_F (SpinnerTest, RatioTypedWithAColon)
{
    configure (":1", 1, 20, 0.005, true, 2, 2);
    spinner->unit = TypedValueParser::Unit::ratio;
    mbctest::MouseDriver mouse (*spinner);
    // "1:4" is refused, and nothing resets the value between iterations, so it keeps the 2.5
    // committed by the previous case.
    for (auto [typed, expected] : { std::pair ("4:1", 4.0), std::pair ("8:1", 8.0), std::pair ("2.5", 2.5), std::pair ("1:4", 2.5) })
    {
        SCOPED_TRACE (typed);
        mouse.advance (1000);
        mouse.click ({ 40, 300 });
        mbctest::typeText (*spinner, typed);
        EXPECT_EQ (spinner->getText(), typed); // the colon stays as typed
        mbctest::pressKey (*spinner, juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_EQ (spinner->getValue(), expected);
    }
}

TEST_F (SpinnerTest, EscapeRestoresTextAndStillAnnounces)
{
    configure ("ms", 1, 999.9, 0.01, true, 30, 30);
    mbctest::MouseDriver mouse (*spinner);
    mouse.click ({ 40, 300 });
    ASSERT_TRUE (spinner->hasKeyboardFocus (false));
    mbctest::typeText (*spinner, "500");
    // Escape discards the typed "500" and restores the old text. It still sends one message,
    // carrying the unchanged 30.
    mbctest::pressKey (*spinner, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (spinner->hasKeyboardFocus (false));
    EXPECT_EQ (spinner->getText(), "30.0ms");
    ASSERT_EQ (changes.values.size(), 1u);
    EXPECT_EQ (changes.values[0], 30.0);
}

TEST_F (SpinnerTest, DoubleClickResetsToDefaultAndLeavesUnfocused)
{
    configure ("%", 0, 100, 0.25, false, 100, 42);
    mbctest::MouseDriver mouse (*spinner);
    // Two clicks with no clock advance between them form a double-click. It resets the value to
    // the default of 100 and ends without the focus.
    mouse.click ({ 40, 300 });
    mouse.click ({ 40, 300 });
    EXPECT_EQ (spinner->getValue(), 100.0);
    EXPECT_EQ (spinner->getText(), "100.0%");
    EXPECT_FALSE (spinner->hasKeyboardFocus (false));
    ASSERT_FALSE (changes.values.empty());
    EXPECT_EQ (changes.values.back(), 100.0);
}

TEST_F (SpinnerTest, ClickOutsideCommitsTypedText)
{
    configure ("dB", -24, 24, 0.1, false, 0, 0);
    mbctest::MouseDriver mouse (*spinner);
    mouse.click ({ 40, 300 });
    ASSERT_TRUE (spinner->hasKeyboardFocus (false));
    mbctest::typeText (*spinner, "-7.5");
    // Giving away the focus commits the typed text exactly as Return does, with one message.
    spinner->giveAwayKeyboardFocus();
    EXPECT_EQ (spinner->getText(), "-7.5dB");
    ASSERT_EQ (changes.values.size(), 1u);
    EXPECT_EQ (changes.values[0], -7.5);
}

TEST_F (SpinnerTest, PaintsOutlineAndTextInTheme)
{
    configure ("ms", 1, 999.9, 0.01, true, 30, 30);
    spinner->setBounds (60, 10, 80, 40);
    // At 80 × 40, the leftmost and rightmost columns at mid-height must be the theme's outline
    // colour. Text is counted as pixels brighter than 0.8 in the middle 40 columns.
    const auto img = spinner->createComponentSnapshot (spinner->getLocalBounds(), true, 1.0f);
    const auto outline = Theme::colour ("spinners", "outline_color");
    EXPECT_EQ (img.getPixelAt (0, 20).getARGB(), outline.getARGB());
    EXPECT_EQ (img.getPixelAt (79, 20).getARGB(), outline.getARGB());
    // Some text pixels near the centre, nudged upwards by the theme's -7.
    int lit = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 60; ++x)
            lit += img.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
    EXPECT_GT (lit, 20);
}

TEST_F (SpinnerTest, WheelAndChevronsStepWithoutOpeningTheField)
{
    configure ("dB", -24, 24, 0.1, false, 0, 0);
    spinner->setBounds (60, 10, 80, 40);
    mbctest::MouseDriver mouse (*spinner);
    mouse.move ({ 40, 20 });
    // One wheel notch of 0.2 steps by 0.5 dB, and with shift by 0.1. The sequence is 0 → 0.5 → 0 →
    // -0.5 → -0.4.
    mouse.wheel ({ 40, 20 }, 0.2f);
    EXPECT_EQ (spinner->getText(), "0.5dB");
    mouse.wheel ({ 40, 20 }, -0.2f);
    mouse.wheel ({ 40, 20 }, -0.2f);
    EXPECT_EQ (spinner->getText(), "-0.5dB");
    mouse.wheel ({ 40, 20 }, 0.2f, juce::ModifierKeys::shiftModifier); // fine
    EXPECT_NEAR (spinner->getValue(), -0.4, 1e-9);
    EXPECT_FALSE (spinner->hasKeyboardFocus (false));

    struct Case { float y; double expected; };
    // On the 40-tall spinner, rows 3 and 4 fall in the upper chevron and add 0.5. Rows 37 and 38
    // fall in the lower one and subtract 0.5. The value goes -0.4 → 0.1 → 0.6 → 0.1 → -0.4, and no
    // click opens typing.
    for (auto c : { Case { 3, 0.1 }, Case { 4, 0.6 }, Case { 37, 0.1 }, Case { 38, -0.4 } })
    {
        mouse.advance (1000);
        mouse.click ({ 40, c.y });
        EXPECT_NEAR (spinner->getValue(), c.expected, 1e-9) << c.y;
        EXPECT_FALSE (spinner->isEditing());
    }
    // One message per step: four wheel steps and four chevron clicks.
    EXPECT_EQ (changes.values.size(), 8u);

    // Logarithmic ones step on the display's grid.
    configure (":1", 1, 20, 0.005, true, 2, 2);
    // A logarithmic wheel step moves 2 to the next 0.1 of the display, 2.1. At the maximum of 20
    // it stays put.
    mouse.wheel ({ 40, 20 }, 0.2f);
    EXPECT_EQ (spinner->getText(), "2.1:1");
    configure (":1", 1, 20, 0.005, true, 2, 20);
    mouse.wheel ({ 40, 20 }, 0.2f);
    EXPECT_EQ (spinner->getValue(), 20.0);
}

TEST_F (SpinnerTest, KeyboardFocusStepsAndReturnStartsTyping)
{
    // Focus without typing: up adds 0.5, shift+up adds 0.1, down subtracts 0.5, and page down
    // subtracts 5 (0.1 → -4.9). Home and End jump to the range ends, Delete goes to the default of
    // 0, and an unrelated letter is ignored.
    configure ("dB", -24, 24, 0.1, false, 0, 0);
    spinner->grabKeyboardFocus(); // as Tab does
    ASSERT_TRUE (spinner->hasKeyboardFocus (false));
    EXPECT_FALSE (spinner->isEditing());
    EXPECT_EQ (spinner->getText(), "0.0dB");

    using K = juce::KeyPress;
    struct Case { K key; double expected; };
    const Case cases[] = {
        { K (K::upKey), 0.5 },
        { K (K::upKey, juce::ModifierKeys::shiftModifier, 0), 0.6 },
        { K (K::downKey), 0.1 },
        { K (K::pageDownKey), -4.9 },
        { K (K::homeKey), -24.0 },
        { K (K::endKey), 24.0 },
        { K (K::deleteKey), 0.0 },
        { K ('x'), 0.0 }, // not a key for it: no change, nothing typed
    };
    for (const auto& c : cases)
    {
        mbctest::pressKey (*spinner, c.key);
        EXPECT_NEAR (spinner->getValue(), c.expected, 1e-9) << c.key.getTextDescription();
        EXPECT_FALSE (spinner->isEditing());
    }
    EXPECT_EQ (spinner->getText(), "0.0dB");

    for (auto open : { K (K::returnKey), K (K::F2Key) })
    {
        // Return and F2 both open typing with the three characters of "0.0" selected. After
        // committing, the spinner keeps the focus, unlike typing opened by a mouse click.
        mbctest::pressKey (*spinner, open);
        ASSERT_TRUE (spinner->isEditing());
        EXPECT_EQ (spinner->getText(), "0.0");
        EXPECT_EQ (spinner->getHighlightedRegion(), juce::Range<int> (0, 3));
        mbctest::typeText (*spinner, juce::String::charToString (0x2212) + "3"); // U+2212 minus
        EXPECT_EQ (spinner->getText(), "-3"); // shown as the font's own minus
        mbctest::pressKey (*spinner, K (K::returnKey));
        EXPECT_FALSE (spinner->isEditing());
        EXPECT_TRUE (spinner->hasKeyboardFocus (false)); // still there for the next key
        EXPECT_EQ (spinner->getValue(), -3.0);
        spinner->setValue (0);
    }

    // Escape while typing restores and keeps the focus.
    mbctest::pressKey (*spinner, K (K::returnKey));
    mbctest::typeText (*spinner, "7");
    mbctest::pressKey (*spinner, K (K::escapeKey));
    EXPECT_EQ (spinner->getValue(), 0.0);
    EXPECT_TRUE (spinner->hasKeyboardFocus (false));
    EXPECT_FALSE (spinner->isEditing());
}

// The digits sit between the two chevrons, clear of both, at the spinner size
// of every window shape (the narrow and short shapes use smaller spinners).
// The digits are what differs between the spinner drawn with and without text.
TEST (SpinnerLayout, DigitsStayClearOfTheChevronsInEveryWindowShape)
{
    // The look-and-feel is set before any spinner exists and is cleared at the end, before the
    // local lnf is destroyed.
    MBCLookAndFeel lnf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
    for (const char* shape : { "", "narrow_overrides", "short_overrides", "narrow_short_overrides", "large_overrides" })
    {
        SCOPED_TRACE (shape);
        Theme::reload();
        Theme::selectOverrides (shape);
        ValueSpinner spinner;
        // The spinner takes its sizes from the overrides just selected, then is sized to the
        // theme's width and height for that shape.
        spinner.applyTheme();
        spinner.suffix = "dB";
        spinner.minimum = -24.0;
        spinner.maximum = 24.0;
        const int w = (int) Theme::number ("spinners", "width"), h = (int) Theme::number ("spinners", "height");
        spinner.setSize (w, h);
        spinner.setValue (12.0);
        const auto withText = spinner.createComponentSnapshot (spinner.getLocalBounds(), true, 1.0f);
        // Clearing the text with false asks for no text-change notification, so the second
        // snapshot differs from the first only where digits were drawn.
        spinner.setText ({}, false);
        const auto without = spinner.createComponentSnapshot (spinner.getLocalBounds(), true, 1.0f);

        // top starts at h and bottom at -1, so a diff with no differing pixels leaves bottom < top
        // and the ASSERT fails. Columns 0 and w-1 are skipped.
        int top = h, bottom = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 1; x < w - 1; ++x)
                if (withText.getPixelAt (x, y) != without.getPixelAt (x, y))
                {
                    top = std::min (top, y);
                    bottom = std::max (bottom, y);
                }
        ASSERT_GE (bottom, top) << "no digits drawn";
        // The chevrons' strokes cover rows 2..6 and h-7..h-3: the digits keep
        // clear of both and sit midway between them.
        const int above = top - 7, below = (h - 8) - bottom;
        EXPECT_GE (above, 2) << "digits touch the upper chevron (rows " << top << ".." << bottom << " of " << h << ")";
        EXPECT_GE (below, 2) << "digits touch the lower chevron (rows " << top << ".." << bottom << " of " << h << ")";
        EXPECT_LE (std::abs (above - below), 3) << "digits off centre (rows " << top << ".." << bottom << " of " << h << ")";
    }
    // Reloading restores the default theme without overrides for whatever runs next.
    Theme::reload();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
