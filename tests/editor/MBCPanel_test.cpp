// The editor window as a host shows it: a real editor on a desktop window,
// driven with mouse and key events and the processor's action messages.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/BandStatus.h"
#include "editor/MBCLookAndFeel.h"
#include "editor/PluginEditor.h"
#include "editor/ReadableText.h"
#include "editor/RelativeSlider.h"
#include "editor/SharedLookAndFeel.h"
#include "editor/Theme.h"
#include "editor/ThresholdScale.h"
#include "EditorFixture.h"

#include <functional>
#include <limits>

using mbctest::pumpMessages;

namespace
{
// Searches depth first, checking a component before its children. On no match it returns root
// itself, so callers must check the name of the result.
juce::Component& named (juce::Component& root, const juce::String& name)
{
    if (root.getName() == name)
        return root;
    for (auto* c : root.getChildren())
        if (auto* found = &named (*c, name); found->getName() == name)
            return *found;
    return root;
}

// Allows one pixel of slack on each edge, because the expected values are hand-worked fractions
// while the bounds are whole pixels.
void expectBounds (juce::Component& root, const char* name, juce::Rectangle<float> expected)
{
    auto& c = named (root, name);
    // ASSERT stops here when named fell back to the root, so the root's bounds are never compared.
    ASSERT_EQ (c.getName(), juce::String (name));
    const auto b = c.getBounds();
    SCOPED_TRACE (juce::String (name) + " is " + b.toString() + ", expected about " + expected.toString());
    EXPECT_NEAR (b.getX(), expected.getX(), 1.0);
    EXPECT_NEAR (b.getY(), expected.getY(), 1.0);
    EXPECT_NEAR (b.getWidth(), expected.getWidth(), 1.0);
    EXPECT_NEAR (b.getHeight(), expected.getHeight(), 1.0);
}
} // namespace

// The fixture supplies editor, panel() and params, a FakeParamManager wired into the editor.
class PanelTest : public mbctest::EditorFixture {};

// Hand-worked flex-box results: 720 x 480 leaves a 688 x 400 main row at
// (16, 64); the left column is 80 + 593 / 6 wide, the right one 593 * 5 / 6.
// The dB fields are 75 wide, for "-100.0dB" in the theme's 17-point font.
TEST_F (PanelTest, LayoutAt720x480)
{
    auto& p = panel();
    EXPECT_EQ (editor->getWidth(), 720);
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 720, 480));
    expectBounds (p, "mLogo", { 0, 0, 720, 48 });
    expectBounds (p, "mSpectrumPanel", { 209.8f, 64, 494.2f, 212 });
    expectBounds (p, "mThresholdSlider", { 219.8f, 316, 474.2f, 50 });
    expectBounds (p, "mThresholdScale", { 219.8f, 366, 474.2f, 14 });
    expectBounds (p, "mThresholdLabel", { 229.8f, 286, 85, 20 }); // its text, leaving room for the band status
    expectBounds (p, "mThresholdEditor", { 609, 283.5f, 75, 25 });
    // The four 80-wide spinners span the 454.2 between 229.8 and 684, the threshold slider's width
    // less 10 on each side. The three equal gaps are (454.2 - 320) / 3, about 44.7.
    const float gap = (454.2f - 320.0f) / 3.0f;
    expectBounds (p, "mRatioSpinner", { 229.8f, 414, 80, 40 });
    expectBounds (p, "mGainSpinner", { 229.8f + 80 + gap, 414, 80, 40 });
    expectBounds (p, "mAttackSpinner", { 229.8f + 2 * (80 + gap), 414, 80, 40 });
    // 604 is 684 less one spinner width.
    expectBounds (p, "mReleaseSpinner", { 604, 414, 80, 40 });
    expectBounds (p, "mRatioLabel", { 229.8f, 388, 80, 20 });
    // The left column's width is 80 + 593 / 6, about 178.8.
    expectBounds (p, "mWetMixLabel", { 16, 74, 178.8f, 20 });
    // The spinner is centred in that column: 16 + (178.8 - 80) / 2 = 65.4.
    expectBounds (p, "mWetMixSpinner", { 65.4f, 104, 80, 40 });
    expectBounds (p, "mInputGainLabel", { 26, 197, 60.4f, 20 });
    expectBounds (p, "mInputGainEditor", { 18.7f, 217, 75, 25 });
    expectBounds (p, "mInputGainSlider", { 31.2f, 242, 50, 211 });
    expectBounds (p, "mOutputGainEditor", { 117.2f, 217, 75, 25 });
    expectBounds (p, "mOutputGainSlider", { 129.7f, 242, 50, 211 });
    // The sidechain switch under the effect amount, 8 below its spinner; the gain columns start 32 lower for it.
    expectBounds (p, "mSidechainToggle", { 60.4f, 152, 90, 24 }); // as wide as "SIDECHAIN" needs
    EXPECT_EQ (p.getBandControlsArea().getHeight(), 188);
    EXPECT_EQ (p.getBandPointer().getWidth(), 50);
    EXPECT_EQ (p.getBandPointer().getHeight(), 20);
    // An empty override name means the base theme values are in force at this size.
    EXPECT_EQ (Theme::currentOverrides(), juce::String());
    // The focus eater lies partly outside the 720 x 480 panel, from x -8 to 48 and y 472 to 484.
    expectBounds (p, "mFocusEater", { -8, 472, 56, 12 });
}

// 440 x 300: narrow and short; 408 x 220 main row, left column 80 + 313 / 6.
TEST_F (PanelTest, LayoutAt440x300UsesTheNarrowShortSet)
{
    editor->setSize (440, 300);
    auto& p = panel();
    // At 440 x 300 the theme switches to its narrow and short override set, which shrinks the
    // spinners, sliders and labels checked below.
    EXPECT_EQ (Theme::currentOverrides(), "narrow_short_overrides");
    expectBounds (p, "mSpectrumPanel", { 163.2f, 64, 260.8f, 90 });
    expectBounds (p, "mThresholdSlider", { 169.2f, 180, 248.8f, 30 });
    expectBounds (p, "mThresholdScale", { 169.2f, 210, 248.8f, 12 });
    expectBounds (p, "mThresholdEditor", { 348, 157, 60, 20 }); // wide enough for "-100.0dB"
    expectBounds (p, "mRatioSpinner", { 179.2f, 248, 55, 30 });
    expectBounds (p, "mReleaseSpinner", { 353, 248, 55, 30 });
    // The 55-wide spinner is centred in the 80 + 313 / 6 column: 16 + (132.2 - 55) / 2, about
    // 54.6.
    expectBounds (p, "mWetMixSpinner", { 54.6f, 100, 55, 30 });
    EXPECT_EQ (named (p, "mInputGainSlider").getWidth(), 30);
    EXPECT_EQ (named (p, "mOutputGainSlider").getWidth(), 30);
    EXPECT_EQ (p.getBandControlsArea().getHeight(), 130);
    EXPECT_EQ (p.getBandControlsArea().getY(), 154);
    EXPECT_EQ (named (p, "mRatioLabel").getHeight(), 16);

    // Back to the base set when it grows again.
    editor->setSize (720, 480);
    // Growing the window again restores the base set.
    EXPECT_EQ (Theme::currentOverrides(), juce::String());
    EXPECT_EQ (named (p, "mRatioSpinner").getHeight(), 40);
}

TEST_F (PanelTest, WindowIsHeldToItsLimits)
{
    struct Case { int w, h, expectedW, expectedH; };
    // Width and height are clamped separately to 440..4096 and 300..4096, so 1000 x 200 becomes
    // 1000 x 300.
    const Case cases[] = { { 100, 50, 440, 300 }, { 439, 299, 440, 300 }, { 5000, 9000, 4096, 4096 },
                           { 1000, 200, 1000, 300 }, { 440, 300, 440, 300 }, { 4096, 4096, 4096, 4096 } };
    for (const auto& c : cases)
    {
        editor->setSize (c.w, c.h);
        EXPECT_EQ (editor->getWidth(), c.expectedW) << c.w << "x" << c.h;
        EXPECT_EQ (editor->getHeight(), c.expectedH) << c.w << "x" << c.h;
        // The panel always fills the editor, whatever size was asked for.
        EXPECT_EQ (panel().getBounds(), editor->getLocalBounds());
    }
}

// Tab gives plain focus (no text field opens) in the window's reading order, and wraps.
TEST_F (PanelTest, TabOrderStartsAtTheFocusEater)
{
    auto* eater = &named (panel(), "mFocusEater");
    eater->grabKeyboardFocus();
    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), eater);
    // The last entry repeats the first, so the list also proves the cycle wraps from the logo back
    // to the wet mix spinner. The focus eater is not revisited.
    const char* order[] = { "mWetMixSpinner", "mInputGainSlider", "mOutputGainSlider", "mThresholdSlider",
                            "mRatioSpinner", "mGainSpinner", "mAttackSpinner", "mReleaseSpinner", "mSpectrumPanel",
                            "mCrossover1", "mCrossover2", "mCrossover3", "mLogo", "mWetMixSpinner" };
    for (auto* name : order)
    {
        mbctest::pressKey (panel(), juce::KeyPress (juce::KeyPress::tabKey));
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE (focused, nullptr) << name;
        EXPECT_EQ (focused->getName(), juce::String (name));
        if (auto* spinner = dynamic_cast<ValueSpinner*> (focused))
        {
            // Tab only focuses a spinner; it must not open its text field.
            EXPECT_FALSE (spinner->isEditing()) << name;
        }
    }
    // Shift+Tab from the wet mix spinner steps backwards, to the logo.
    mbctest::pressKey (panel(), juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent()->getName(), "mLogo");
}

// A focused slider: keys step it, Return opens its field, Return there comes back to it.
TEST_F (PanelTest, KeysOnAFocusedSliderAndItsField)
{
    auto& slider = static_cast<juce::Slider&> (named (panel(), "mOutputGainSlider"));
    auto& field = static_cast<DecibelField&> (named (panel(), "mOutputGainEditor"));
    slider.grabKeyboardFocus();
    using K = juce::KeyPress;
    struct Case { K key; float expected; };
    // The steps accumulate from 0: Up adds 0.5, Shift+Up adds 0.1 to reach 0.6, Page Down takes 6
    // off to reach -5.4. Home and End jump to -100 and 24, and Delete returns to 0.
    const Case cases[] = { { K (K::upKey), 0.5f }, { K (K::upKey, juce::ModifierKeys::shiftModifier, 0), 0.6f },
                           { K (K::pageDownKey), -5.4f }, { K (K::homeKey), -100.0f }, { K (K::endKey), 24.0f },
                           { K (K::deleteKey), 0.0f } };
    for (const auto& c : cases)
    {
        mbctest::pressKey (panel(), c.key);
        EXPECT_NEAR (params.outputGain, c.expected, 1e-4f) << c.key.getTextDescription();
    }
    // F2 moves focus into the slider's dB field. After Return commits -6, focus goes back to the
    // slider.
    mbctest::pressKey (panel(), K (K::F2Key));
    ASSERT_TRUE (field.hasKeyboardFocus (false));
    mbctest::typeText (panel(), "-6");
    mbctest::pressKey (panel(), K (K::returnKey));
    EXPECT_EQ (params.outputGain, -6.0f);
    EXPECT_TRUE (slider.hasKeyboardFocus (false)) << "back on the slider";
    pumpMessages (30);
    // The unit suffix reappears only after the queued messages are handled.
    EXPECT_EQ (field.getText(), "-6.0dB");
}

// A click on the track does not move the value; a drag moves it by its length, finer with Shift.
TEST_F (PanelTest, GainSlidersMoveByTheDragNotToTheClick)
{
    auto& slider = static_cast<RelativeSlider&> (named (panel(), "mInputGainSlider"));
    mbctest::MouseDriver mouse (slider);
    const float x = (float) slider.getWidth() / 2;
    mouse.advance (1000);
    mouse.click ({ x, (float) slider.getHeight() - 20 });
    pumpMessages (30);
    // Clicking near the bottom of the track leaves the value where it was.
    EXPECT_EQ (params.inputGain, 0.0f);

    mouse.advance (1000);
    mouse.down ({ x, 100 });
    mouse.drag ({ x, 110 });
    mouse.drag ({ x, 120 });
    mouse.up ({ x, 120 });
    // A 20-pixel drag downward lowers the value by 20 units per pixel's worth.
    EXPECT_NEAR (params.inputGain, -20.0f * (float) slider.unitsPerPixel, 1e-4f);

    const float before = params.inputGain;
    mouse.hold (juce::ModifierKeys::shiftModifier);
    mouse.advance (1000);
    mouse.down ({ x, 100 });
    for (int y = 90; y >= 60; y -= 10)
        mouse.drag ({ x, (float) y });
    mouse.up ({ x, 60 });
    // Shift scales the 40-pixel upward drag by fineFactor. The 0.051 tolerance allows for the
    // slider's 0.1 grid.
    EXPECT_NEAR (params.inputGain, before + 40.0f * (float) (slider.unitsPerPixel * RelativeSlider::fineFactor), 0.051f);
}

TEST_F (PanelTest, AboutPanelClosesWithEscapeOrAClickOutsideAndKeepsTab)
{
    auto& p = panel();
    auto& about = p.getAboutPanel();
    mbctest::MouseDriver logo (named (p, "mLogo"));
    // Anywhere on the logo strip opens the about panel, not only the wordmark.
    logo.click ({ 600, 30 }); // far right of the strip, away from the wordmark
    ASSERT_TRUE (about.isShowing());
    // Tab cycles only through the about panel and its children while it is open.
    for (int i = 0; i < 6; ++i)
    {
        mbctest::pressKey (p, juce::KeyPress (juce::KeyPress::tabKey));
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE (focused, nullptr);
        EXPECT_TRUE (about.isParentOf (focused) || focused == &about) << focused->getName();
    }
    mbctest::pressKey (p, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (about.isShowing());

    logo.advance (1000);
    logo.click ({ 30, 20 });
    ASSERT_TRUE (about.isShowing());
    // The corner click reaches the panel below the overlay and closes it.
    mbctest::MouseDriver outside (p); // the panel below: the about panel is gone after the press
    outside.click ({ 5, (float) p.getHeight() - 5 });
    EXPECT_FALSE (about.isShowing());
}

TEST_F (PanelTest, TypedThresholdIsParsedAndSetThroughTheManager)
{
    auto& field = static_cast<juce::TextEditor&> (named (panel(), "mThresholdEditor"));
    // The unfocused field shows the unit. On focus it shows the bare number, all selected: five
    // characters for "-20.0".
    EXPECT_EQ (field.getText(), "-20.0dB");
    field.grabKeyboardFocus();
    pumpMessages (20); // the desktop's focus callback is asynchronous
    ASSERT_TRUE (field.hasKeyboardFocus (false));
    EXPECT_EQ (field.getText(), "-20.0");
    EXPECT_EQ (field.getHighlightedRegion().getLength(), 5);

    // The parser accepts a sign followed by a space, a comma as the decimal mark, and a trailing
    // unit, so this reads as 12.5.
    mbctest::typeText (field, "+ 12,5dB");
    mbctest::pressKey (field, juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (50);
    EXPECT_FALSE (field.hasKeyboardFocus (false));
    // The commit, then the slider's asynchronous write-back of the same value.
    auto calls = params.setterCalls();
    // The slider writes the same value back after the commit, so duplicates are removed before
    // checking that there was exactly one distinct setter call.
    calls.removeDuplicates (false);
    EXPECT_EQ (calls, juce::StringArray ({ "setThreshold0 12.50" }));
    EXPECT_EQ (params.threshold[0], 12.5f);
    EXPECT_EQ (field.getText(), "12.5dB");
    EXPECT_EQ (static_cast<juce::Slider&> (named (panel(), "mThresholdSlider")).getValue(), 12.5);
}

TEST_F (PanelTest, EscapeInAFieldDiscardsTheEdit)
{
    auto& field = static_cast<juce::TextEditor&> (named (panel(), "mOutputGainEditor"));
    field.grabKeyboardFocus();
    pumpMessages (20);
    mbctest::typeText (field, "6");
    mbctest::pressKey (field, juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages (50);
    EXPECT_FALSE (field.hasKeyboardFocus (false));
    // Escape restores the formatted old value and calls no setter.
    EXPECT_EQ (field.getText(), "0.0dB");
    EXPECT_TRUE (params.setterCalls().isEmpty());
}

TEST_F (PanelTest, ClickOnTheBackgroundCommitsAFieldEdit)
{
    auto& field = static_cast<juce::TextEditor&> (named (panel(), "mInputGainEditor"));
    field.grabKeyboardFocus();
    pumpMessages (20);
    mbctest::typeText (field, "-6.5");
    mbctest::MouseDriver mouse (panel());
    // A click on the panel background commits the typed value, just as Return would.
    mouse.click ({ 5, 470 });
    pumpMessages (50);
    auto calls = params.setterCalls();
    calls.removeDuplicates (false);
    EXPECT_EQ (calls, juce::StringArray ({ "setInputGain -6.50" }));
    EXPECT_EQ (field.getText(), "-6.5dB");
}

// Typed with key presses into each kind of field, then Return.
TEST_F (PanelTest, TypedValuesSetWhatWasMeantOrAreRefused)
{
    struct Case { const char* field; const char* utf8; std::function<float()> value; float expected; };
    // 1234 is a marker for "refused": the value before the edit must stay, and the refusal flash
    // must show. Every other case must change the value and not flash.
    constexpr float kept = 1234.0f; // the value before must stay
    auto& pm = params;
    const auto in = [&pm] { return pm.inputGain; };
    const auto out = [&pm] { return pm.outputGain; };
    const auto thr = [&pm] { return pm.threshold[0]; };
    const auto ratio = [&pm] { return pm.ratio[0]; };
    const auto attack = [&pm] { return pm.attack[0]; };
    const auto gain = [&pm] { return pm.gain[0]; };
    const auto mix = [&pm] { return pm.wetMix; };
    // Worked cases: the Unicode minus is read as "-". "3,5" reads as 3.5. Minus infinity on the
    // output gain sets its minimum, -100. "1e99" is refused rather than clamped. "0.1s" becomes
    // 100 ms. "1:4" is refused as a ratio.
    const Case cases[] = {
        { "mInputGainEditor", "abc", in, kept },
        { "mInputGainEditor", "", in, kept },
        { "mInputGainEditor", "nan", in, kept },
        { "mInputGainEditor", "inf", in, kept },
        { "mInputGainEditor", "\xe2\x88\x92" "6", in, -6.0f },   // U+2212
        { "mInputGainEditor", "12 dB", in, 12.0f },
        { "mInputGainEditor", "3,5", in, 3.5f },
        { "mOutputGainEditor", "-inf", out, -100.0f },
        { "mOutputGainEditor", "-\xe2\x88\x9e", out, -100.0f },
        { "mOutputGainEditor", "1e99", out, kept },
        { "mThresholdEditor", "-90", thr, -90.0f },               // below the slider, first time
        { "mThresholdEditor", "-inf", thr, kept },                // it never shows minus infinity
        { "mThresholdEditor", "-12ms", thr, kept },
        { "mRatioSpinner", "4:1", ratio, 4.0f },
        { "mRatioSpinner", "8:1", ratio, 8.0f },
        { "mRatioSpinner", "2.5", ratio, 2.5f },
        { "mRatioSpinner", "1:4", ratio, kept },
        { "mRatioSpinner", "abc", ratio, kept },
        { "mAttackSpinner", "1e99", attack, kept },
        { "mAttackSpinner", "250ms", attack, 250.0f },
        { "mAttackSpinner", "0.1s", attack, 100.0f },
        { "mGainSpinner", "nan", gain, kept },
        { "mGainSpinner", "\xe2\x88\x92" "6", gain, -6.0f },
        { "mWetMixSpinner", "", mix, kept },
        { "mWetMixSpinner", "50%", mix, 50.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.field) + " <- " + juce::String::fromUTF8 (c.utf8));
        auto& control = named (panel(), c.field);
        const float before = c.value();
        control.grabKeyboardFocus();
        // A focused spinner only takes text once editing begins, while a dB field takes it on
        // focus.
        if (auto* spinner = dynamic_cast<ValueSpinner*> (&control))
            spinner->beginEditing();
        pumpMessages (10);
        // Delete clears the text that gaining focus left selected, so only the typed text is
        // parsed.
        mbctest::pressKey (control, juce::KeyPress (juce::KeyPress::deleteKey));
        mbctest::typeText (control, juce::String::fromUTF8 (c.utf8));
        mbctest::pressKey (control, juce::KeyPress (juce::KeyPress::returnKey));
        // Focus is moved away so that each field is left closed before the next case.
        control.giveAwayKeyboardFocus();
        pumpMessages (40);
        EXPECT_EQ (c.value(), c.expected == kept ? before : c.expected);
        // Spinners and dB fields report the refusal flash through their own types.
        const bool flashed = dynamic_cast<ValueSpinner*> (&control) != nullptr
                                 ? static_cast<ValueSpinner&> (control).isRefusalShowing()
                                 : static_cast<DecibelField&> (control).isRefusalShowing();
        EXPECT_EQ (flashed, c.expected == kept);
    }
    // The threshold stays where it was typed: the slider, which stops at -80, wrote nothing back.
    EXPECT_FALSE (params.calls.contains ("setThreshold0 -80.00"));
    EXPECT_EQ (static_cast<juce::TextEditor&> (named (panel(), "mThresholdEditor")).getText(), "-90.0dB");
    // The -100 typed as minus infinity on the output field shows as the infinity sign with a space
    // before dB.
    EXPECT_EQ (static_cast<juce::TextEditor&> (named (panel(), "mOutputGainEditor")).getText(), juce::String::fromUTF8 ("-\xe2\x88\x9e dB"));
}

TEST_F (PanelTest, FieldsAreWideEnoughForTheirLongestValue)
{
    // -99.9 and -100.0 give the longest texts these two fields show. The messages make the editor
    // reload them before the sizes are tried.
    params.inputGain = -99.9f;
    params.threshold[0] = -100.0f;
    for (auto* w : { "InputGain", "BandThreshold" })
        params.broadcaster.sendActionMessage (w);
    pumpMessages (40);
    for (auto [w, h] : { std::pair (720, 480), std::pair (440, 300), std::pair (1392, 836), std::pair (440, 816) })
    {
        editor->setSize (w, h);
        for (auto* name : { "mInputGainEditor", "mThresholdEditor" })
        {
            auto& field = static_cast<juce::TextEditor&> (named (panel(), name));
            SCOPED_TRACE (juce::String (name) + " at " + juce::String (w) + "x" + juce::String (h) + ": " + field.getText());
            // The text plus the left indent on both sides must fit inside the field.
            EXPECT_LE (field.getTextWidth(), field.getWidth() - 2 * field.getLeftIndent());
        }
    }
}

TEST_F (PanelTest, ActionMessagesMoveTheControls)
{
    params.inputGain = -12.54f;
    params.outputGain = -100.0f;
    params.threshold[0] = -30.0f;
    params.ratio[0] = 4.0f;
    params.attack[0] = 12.0f;
    params.release[0] = 250.0f;
    params.gain[0] = -3.5f;
    params.wetMix = 75.0f;
    for (auto* w : { "InputGain", "OutputGain", "BandThreshold", "BandRatio", "BandAttack", "BandRelease", "BandGain", "WetMix" })
        params.broadcaster.sendActionMessage (w);
    // The action messages are delivered asynchronously, so the queue is pumped before the controls
    // are checked.
    pumpMessages (60);

    auto& p = panel();
    EXPECT_NEAR (static_cast<juce::Slider&> (named (p, "mInputGainSlider")).getValue(), -12.5, 1e-6);
    EXPECT_EQ (static_cast<juce::TextEditor&> (named (p, "mInputGainEditor")).getText(), "-12.5dB");
    // An output gain of -100 shows as minus infinity, while -99.9 below shows as a number.
    EXPECT_EQ (static_cast<juce::TextEditor&> (named (p, "mOutputGainEditor")).getText(), juce::String::fromUTF8 ("-\xe2\x88\x9e dB"));
    EXPECT_EQ (static_cast<juce::Slider&> (named (p, "mThresholdSlider")).getValue(), -30.0);
    EXPECT_EQ (static_cast<juce::TextEditor&> (named (p, "mThresholdEditor")).getText(), "-30.0dB");
    EXPECT_EQ (static_cast<ValueSpinner&> (named (p, "mRatioSpinner")).getText(), "4.0:1");
    EXPECT_EQ (static_cast<ValueSpinner&> (named (p, "mAttackSpinner")).getText(), "12.0ms");
    EXPECT_EQ (static_cast<ValueSpinner&> (named (p, "mReleaseSpinner")).getText(), "250.0ms");
    EXPECT_EQ (static_cast<ValueSpinner&> (named (p, "mGainSpinner")).getText(), "-3.5dB");
    EXPECT_EQ (static_cast<ValueSpinner&> (named (p, "mWetMixSpinner")).getText(), "75.0%");
    // The gain slider snapped -12.54 to its 0.1 grid and wrote that back.
    EXPECT_TRUE (params.setterCalls().contains ("setInputGain -12.50"));

    params.outputGain = -99.9f;
    params.broadcaster.sendActionMessage ("OutputGain");
    pumpMessages (30);
    EXPECT_EQ (static_cast<juce::TextEditor&> (named (p, "mOutputGainEditor")).getText(), "-99.9dB");
}

TEST_F (PanelTest, SelectingABandRecoloursAndMovesThePointer)
{
    auto& p = panel();
    const auto pointerAt0 = p.getBandPointer().getBounds();
    const auto spectrum = p.getSpectrumPanel().getBounds();
    // Band 0: between the left edge and crossover 0 (200 Hz).
    const auto u = [] (double f) { return std::sqrt ((std::sqrt (59960.0 * (f - 10.0) + 25000000.0) - 5000.0) / 29980.0); };
    // The pointer is centred between the band's two edge pixels, with integer division, just as
    // the panel computes it.
    const int c0 = (spectrum.getX() + spectrum.getX() + (int) (spectrum.getWidth() * u (200.0))) / 2;
    EXPECT_EQ (pointerAt0.getCentreX(), c0);
    // The pointer sits directly on top of the band controls.
    EXPECT_EQ (pointerAt0.getBottom(), p.getBandControlsArea().getY());
    EXPECT_EQ (p.getSelectionColour(), Theme::bandColour (0, "selection_widget"));

    params.broadcaster.sendActionMessage ("SelectBand2");
    pumpMessages (30);
    EXPECT_EQ (p.getSelectedBand(), 2);
    EXPECT_EQ (p.getSelectionColour(), Theme::bandColour (2, "selection_widget"));
    const int left = spectrum.getX() + (int) (spectrum.getWidth() * u (1000.0));
    const int right = spectrum.getX() + (int) (spectrum.getWidth() * u (5000.0));
    EXPECT_EQ (p.getBandPointer().getBounds().getCentreX(), (left + right) / 2);
    // The spinners, the threshold field and the threshold meter's first layer all take the
    // selected band's colours from the theme.
    EXPECT_EQ (named (p, "mRatioSpinner").findColour (juce::TextEditor::backgroundColourId), Theme::bandColour (2, "spinners"));
    EXPECT_EQ (named (p, "mThresholdEditor").findColour (juce::TextEditor::backgroundColourId), Theme::bandColour (2, "meter"));
    EXPECT_EQ (p.getSharedLookAndFeel().meterLayer (&named (p, "mThresholdSlider"), 0).colour, Theme::bandColour (2, "meter"));
    // The band's own values are shown.
    EXPECT_EQ (static_cast<ValueSpinner&> (named (p, "mRatioSpinner")).getText(), "4.0:1");
    // Band 2's own values from the fake: ratio 4 and threshold -22.
    EXPECT_EQ (static_cast<juce::TextEditor&> (named (p, "mThresholdEditor")).getText(), "-22.0dB");

    // Three bands with band 2 selected: from crossover 1 to the right edge.
    params.numBands = 3;
    params.broadcaster.sendActionMessage ("NumBands");
    pumpMessages (30);
    EXPECT_EQ (p.getSelectedBand(), 2);
    // With three bands, band 2 runs from crossover 1 to the right edge of the spectrum.
    EXPECT_EQ (p.getBandPointer().getBounds().getCentreX(), (left + spectrum.getRight()) / 2);
    // Two bands: the selection falls back to the last band.
    params.numBands = 2;
    params.broadcaster.sendActionMessage ("NumBands");
    pumpMessages (30);
    // With two bands, the selection of band 2 falls back to band 1, the last one.
    EXPECT_EQ (p.getSelectedBand(), 1);
    EXPECT_EQ (p.getSelectionColour(), Theme::bandColour (1, "selection_widget"));
}

TEST_F (PanelTest, MetersFollowMonitoringAndVanishWhenOff)
{
    auto& p = panel();
    auto& lnf = p.getSharedLookAndFeel();
    auto* input = &named (p, "mInputGainSlider");
    auto* threshold = &named (p, "mThresholdSlider");
    // The opening burst ends with MonitoringOff: nothing shows.
    EXPECT_FALSE (lnf.meterLayer (input, 0).visible);
    EXPECT_FALSE (lnf.meterLayer (threshold, 0).visible);
    EXPECT_FALSE (lnf.meterLayer (threshold, 1).visible);

    params.inputLevel = -6.0f;
    params.bandLevelMeter[0] = -10.0f;
    params.bandGainMeter[0] = -4.0f;
    params.gain[0] = 2.0f;
    params.wetMix = 50.0f;
    // Frames that arrive sooner than this interval after the last one are ignored, so each sleep
    // waits a little longer.
    const int interval = (int) p.getMeterIntervalMs(); // 46 ms, 66 with a software renderer
    juce::Thread::sleep (interval + 14);
    p.actionListenerCallback ("Monitoring");
    EXPECT_TRUE (lnf.meterLayer (input, 0).visible);
    EXPECT_EQ (lnf.meterLayer (input, 0).value, -6.0f);
    // Layer 39 is the end of the 40-layer trail, and it starts at the same reading as the bar.
    EXPECT_EQ (lnf.meterLayer (input, 39).value, -6.0f);
    // The threshold bar is gain change + level - make-up gain scaled by wet mix: -4 - 10 - 2 x 50
    // / 100 = -15. Layer 1 shows the band level alone, -10.
    EXPECT_EQ (lnf.meterLayer (threshold, 0).value, -4.0f - 10.0f - 2.0f * 50.0f / 100.0f);
    EXPECT_EQ (lnf.meterLayer (threshold, 1).value, -10.0f);

    // Silence: the bar falls at 200 dB/s from the held level; the trail keeps the peak.
    params.inputLevel = -96.0f;
    p.actionListenerCallback ("Monitoring"); // too soon (< interval): ignored
    EXPECT_EQ (lnf.meterLayer (input, 0).value, -6.0f);
    const auto before = juce::Time::getMillisecondCounter();
    juce::Thread::sleep (interval + 14);
    p.actionListenerCallback ("Monitoring");
    const float elapsed = (float) (juce::Time::getMillisecondCounter() - before) / 1000.0f;
    // A fall of 200 dB/s over at least interval + 9 ms bounds the bar from above. With 46 ms it
    // must be below -6 - 11 = -17. The elapsed time bounds it from below.
    EXPECT_LT (lnf.meterLayer (input, 0).value, -6.0f - 200.0f * (float) (interval + 9) / 1000.0f);
    EXPECT_GT (lnf.meterLayer (input, 0).value, -6.0f - 200.0f * (elapsed + 0.01f));
    // The trail layers still hold the -6 peak.
    EXPECT_EQ (lnf.meterLayer (input, 1).value, -6.0f);
    EXPECT_EQ (lnf.meterLayer (input, 39).value, -6.0f);

    // A gap of over a second falls 200 dB at most, never below the reading.
    juce::Thread::sleep (1100);
    params.inputLevel = -60.0f;
    p.actionListenerCallback ("Monitoring");
    // More than a second would allow a fall of over 200 dB, but the bar stops at the new reading,
    // -60.
    EXPECT_EQ (lnf.meterLayer (input, 0).value, -60.0f);
    EXPECT_EQ (lnf.meterLayer (input, 39).value, -6.0f);

    params.broadcaster.sendActionMessage ("MonitoringOff");
    pumpMessages (30);
    EXPECT_FALSE (lnf.meterLayer (input, 0).visible);
    // MonitoringOff hides the output meter as well.
    EXPECT_FALSE (lnf.meterLayer (&named (p, "mOutputGainSlider"), 0).visible);
    EXPECT_FALSE (lnf.meterLayer (threshold, 0).visible);
    EXPECT_FALSE (lnf.meterLayer (threshold, 1).visible);
    // Recolouring on band change does not bring them back.
    params.broadcaster.sendActionMessage ("SelectBand1");
    pumpMessages (30);
    EXPECT_FALSE (lnf.meterLayer (threshold, 0).visible);
}

// An infinite or NaN reading (one bad input sample) shows at most full scale
// and falls back like any peak: every trail layer stays finite, and a second
// later the bar is at the new reading again.
TEST_F (PanelTest, NonFiniteMeterReadingsFallBackLikeAnyPeak)
{
    auto& p = panel();
    auto& lnf = p.getSharedLookAndFeel();
    auto* input = &named (p, "mInputGainSlider");
    auto* output = &named (p, "mOutputGainSlider");
    const struct { const char* name; float reading; } cases[] = {
        { "+inf", std::numeric_limits<float>::infinity() },
        { "NaN", std::numeric_limits<float>::quiet_NaN() },
        { "-inf", -std::numeric_limits<float>::infinity() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both meters get the same non-finite reading in each case.
        params.inputLevel = params.outputLevel = c.reading;
        juce::Thread::sleep ((int) p.getMeterIntervalMs() + 14);
        p.actionListenerCallback ("Monitoring");
        for (auto* slider : { input, output })
            for (int k = 0; k < 40; ++k)
            {
                const float v = lnf.meterLayer (slider, k).value;
                ASSERT_TRUE (std::isfinite (v)) << k;
                // 24 is the top of the gain sliders' range.
                ASSERT_LE (v, 24.0f) << k;
            }

        params.inputLevel = params.outputLevel = -30.0f;
        juce::Thread::sleep (1100);
        p.actionListenerCallback ("Monitoring");
        EXPECT_EQ (lnf.meterLayer (input, 0).value, -30.0f);
        EXPECT_EQ (lnf.meterLayer (output, 0).value, -30.0f);
        // Forty further frames give the trail time to fall back to the new -30 reading, down to
        // its last layer.
        for (int k = 0; k < 40; ++k) // the trail lets go of it too
        {
            juce::Thread::sleep ((int) p.getMeterIntervalMs() + 4);
            p.actionListenerCallback ("Monitoring");
        }
        EXPECT_EQ (lnf.meterLayer (input, 39).value, -30.0f);
    }
}

TEST_F (PanelTest, SpinnerDragIsOneTransaction)
{
    auto& spinner = named (panel(), "mRatioSpinner");
    mbctest::MouseDriver mouse (spinner);
    mouse.down ({ 40, 20 });
    for (int i = 1; i <= 5; ++i)
        mouse.drag ({ 40, 20.0f - 4.0f * (float) i });
    mouse.up ({ 40, 0 });
    ASSERT_GE (params.calls.size(), 3);
    EXPECT_EQ (params.calls[0], "begin Change Band Ratio");
    EXPECT_TRUE (params.calls[1].startsWith ("setRatio0 "));
    // The release ends the transaction, then writes the final value.
    EXPECT_EQ (params.calls[params.calls.size() - 2], "end");
    EXPECT_EQ (params.calls[params.calls.size() - 1].upToFirstOccurrenceOf (" ", false, false), "setRatio0");
    // The search starts one character into the joined log, past the first "begin", so any second
    // transaction would be found.
    EXPECT_EQ (params.calls.joinIntoString (",").indexOf (1, "begin"), -1);
    // The ratio grows exponentially with the drag: 2 x exp (0.005 x 20), about 2.21.
    EXPECT_NEAR (params.ratio[0], 2.0 * std::exp (0.005 * 20.0), 0.01);

    params.calls.clear();
    auto& mix = named (panel(), "mWetMixSpinner");
    mbctest::MouseDriver mixMouse (mix);
    mixMouse.down ({ 40, 20 });
    mixMouse.drag ({ 40, 30 });
    mixMouse.up ({ 40, 30 });
    // A 10-pixel drag down takes the wet mix from 100 to 97.5. The final value is written again
    // after "end".
    EXPECT_EQ (params.calls, juce::StringArray ({ "begin Change % Wet", "setWetMix 97.50", "end", "setWetMix 97.50" })
              ) << params.calls.joinIntoString (" | ").toStdString();
}

TEST_F (PanelTest, SliderDragsAreNamedTransactions)
{
    struct Case { const char* slider; const char* transaction; const char* setter; };
    const Case cases[] = { { "mInputGainSlider", "begin Change Input Gain", "setInputGain" },
                           { "mOutputGainSlider", "begin Change Output Gain", "setOutputGain" },
                           { "mThresholdSlider", "begin Change Band Threshold", "setThreshold0" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slider);
        params.calls.clear();
        auto& slider = named (panel(), c.slider);
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        mbctest::MouseDriver mouse (slider);
        mouse.advance (2000);
        mouse.down (centre);
        mouse.drag (centre + juce::Point<float> (-10, -10));
        mouse.drag (centre + juce::Point<float> (-20, -20));
        mouse.up (centre + juce::Point<float> (-20, -20));
        ASSERT_GE (params.calls.size(), 3);
        EXPECT_EQ (params.calls[0], c.transaction);
        EXPECT_TRUE (params.calls[1].startsWith (c.setter));
        // Unlike a spinner drag, a slider drag ends with "end" and writes nothing after it.
        EXPECT_EQ (params.calls[params.calls.size() - 1], "end");
    }
}

TEST_F (PanelTest, OpeningBurstLoadsEveryValue)
{
    auto& p = panel();
    // The fake's band 0 defaults: attack 30, release 80, ratio 2.
    EXPECT_EQ (static_cast<ValueSpinner&> (named (p, "mAttackSpinner")).getText(), "30.0ms");
    EXPECT_EQ (static_cast<ValueSpinner&> (named (p, "mReleaseSpinner")).getText(), "80.0ms");
    EXPECT_EQ (static_cast<ValueSpinner&> (named (p, "mRatioSpinner")).getText(), "2.0:1");
    EXPECT_EQ (static_cast<juce::TextEditor&> (named (p, "mInputGainEditor")).getText(), "0.0dB");
    // The hidden toggles stay hidden; nothing was written back except values the sliders snapped.
    for (auto* name : { "mToggleCenter", "mToggleLFE", "mToggleOther", "mLimitToggle", "mProcessChannelsLabel" })
        EXPECT_FALSE (named (p, name).isVisible()) << name;
    // The sidechain switch is shown, off like the setting.
    auto& sidechain = static_cast<juce::Button&> (named (p, "mSidechainToggle"));
    EXPECT_TRUE (sidechain.isVisible());
    EXPECT_FALSE (sidechain.getToggleState());
    EXPECT_EQ (named (p, "mFocusEater").getName(), "mFocusEater");
    // The focus eater is a label with no text.
    EXPECT_TRUE (static_cast<juce::Label&> (named (p, "mFocusEater")).getText().isEmpty());
}

// Text in the band controls reads on every band's colours: at least 4.5:1.
TEST_F (PanelTest, BandControlTextHasEnoughContrast)
{
    auto& p = panel();
    for (int b = 0; b < 4; ++b)
    {
        SCOPED_TRACE (b);
        params.broadcaster.sendActionMessage ("SelectBand" + juce::String (b));
        pumpMessages (30);
        const auto fill = Theme::bandColour (b, "selection_widget");
        for (auto* name : { "mRatioLabel", "mThresholdLabel", "mGainLabel" })
            EXPECT_GE (ReadableText::contrast (named (p, name).findColour (juce::Label::textColourId), fill), 4.5f) << name;
        auto& field = named (p, "mThresholdEditor");
        // The field's background is laid over the band fill, since it may be translucent, and the
        // contrast is measured against the result.
        const auto behind = fill.overlaidWith (field.findColour (juce::TextEditor::backgroundColourId));
        EXPECT_GE (ReadableText::contrast (field.findColour (juce::TextEditor::textColourId), behind), 4.5f);
        auto& spinner = named (p, "mAttackSpinner");
        EXPECT_GE (ReadableText::contrast (spinner.findColour (juce::TextEditor::textColourId),
                                           fill.overlaidWith (spinner.findColour (juce::TextEditor::backgroundColourId))), 4.5f);
    }
}

// The number beside the threshold meter says what the meter shows: the
// distance between its band-level bar and its reduced bar.
TEST_F (PanelTest, GainReductionReadoutMatchesTheThresholdMeter)
{
    auto& p = panel();
    auto& lnf = p.getSharedLookAndFeel();
    auto* threshold = &named (p, "mThresholdSlider");
    auto& status = dynamic_cast<BandStatus&> (named (p, "mBandStatus"));
    // The band name counts from 1, so band 0 shows as "Band 1".
    EXPECT_EQ (status.getBandText(), "Band 1");
    EXPECT_EQ (status.getReductionText(), "GR --"); // no meter frames yet

    struct Case { int band; float level, gainChange, makeUp, wet; const char* text; };
    // Reduction is gain change - make-up x wet / 100. For example, -1.2 - 2 = -3.2 and -4 - 2 x
    // 0.5 = -5.0. In the fourth case -0.04 rounds to 0.0, never "-0.0". A change of -200 reads as
    // muted.
    const Case cases[] = {
        { 1, -10.0f, -1.2f, 2.0f, 100.0f, "GR -3.2 dB" },
        { 2, -20.0f, -4.0f, 2.0f, 50.0f, "GR -5.0 dB" },
        { 3, -30.0f, 6.0f, 6.0f, 100.0f, "GR 0.0 dB" },
        { 0, -30.0f, -0.04f, 0.0f, 100.0f, "GR 0.0 dB" }, // never "-0.0"
        { 1, -30.0f, -200.0f, 0.0f, 100.0f, "GR muted" },  // another band is soloed
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        params.broadcaster.sendActionMessage ("SelectBand" + juce::String (c.band));
        pumpMessages (30);
        params.bandLevelMeter[(size_t) c.band] = c.level;
        params.bandGainMeter[(size_t) c.band] = c.gainChange;
        params.gain[(size_t) c.band] = c.makeUp;
        params.wetMix = c.wet;
        juce::Thread::sleep ((int) p.getMeterIntervalMs() + 4);
        p.actionListenerCallback ("Monitoring");
        EXPECT_EQ (status.getBandText(), "Band " + juce::String (c.band + 1));
        EXPECT_EQ (status.getReductionText(), c.text);
        // Layer 0 holds change + level - make-up x wet / 100, and layer 1 holds the level alone,
        // so their difference is the reduction itself.
        const float meterDistance = lnf.meterLayer (threshold, 0).value - lnf.meterLayer (threshold, 1).value;
        // The muted case is left out, because its text does not come from the meter distance.
        if (c.gainChange > -100.0f)
        {
            EXPECT_EQ (status.getReductionText(), BandStatus::reductionText (meterDistance));
        }
    }

    params.broadcaster.sendActionMessage ("MonitoringOff");
    pumpMessages (30);
    // MonitoringOff resets the readout to the no-frames text.
    EXPECT_EQ (status.getReductionText(), "GR --");
}

// Band name, readout and scale lie inside the band controls at every window
// size, clear of the label, the field and each other.
TEST_F (PanelTest, BandStatusAndThresholdScaleFitAtEverySize)
{
    auto& p = panel();
    auto& status = dynamic_cast<BandStatus&> (named (p, "mBandStatus"));
    auto& scale = dynamic_cast<ThresholdScale&> (named (p, "mThresholdScale"));
    for (auto size : { juce::Point<int> (440, 300), juce::Point<int> (440, 816), juce::Point<int> (720, 480),
                       juce::Point<int> (1392, 300), juce::Point<int> (1392, 836) })
    {
        SCOPED_TRACE (size.toString());
        editor->setSize (size.x, size.y);
        const auto area = p.getBandControlsArea().getBounds();
        EXPECT_TRUE (area.contains (status.getBounds()));
        EXPECT_TRUE (area.contains (scale.getBounds()));
        EXPECT_FALSE (status.getBounds().intersects (named (p, "mThresholdLabel").getBounds()));
        EXPECT_FALSE (status.getBounds().intersects (named (p, "mThresholdEditor").getBounds()));
        EXPECT_FALSE (scale.getBounds().intersects (named (p, "mRatioSpinner").getBounds()));
        EXPECT_FALSE (scale.getBounds().intersects (named (p, "mRatioLabel").getBounds()));
        // "GR -88.8 dB" is used as a wide sample readout that must fit the status width.
        EXPECT_GE (status.getWidth(), (int) status.font.getStringWidthFloat ("GR -88.8 dB"));
        EXPECT_GE (status.getHeight(), (int) status.font.getHeight());
        if (size.x >= 720)
        {
            // At widths of 720 and above, the band name and the readout share one line.
            EXPECT_TRUE (status.isOnOneLine());
        }

        // Each number centred under its value on the slider, none touching.
        const auto marks = scale.marks();
        EXPECT_GE (marks.size(), 3u);
        const auto& slider = dynamic_cast<juce::Slider&> (named (p, "mThresholdSlider"));
        for (size_t i = 0; i < marks.size(); ++i)
        {
            // The mark's value on the slider, converted into the scale's coordinates.
            const auto x = slider.getX() + slider.getPositionOfValue (marks[i].dB) - scale.getX();
            EXPECT_NEAR (marks[i].box.toDouble().getCentreX(), x, 1.0) << marks[i].dB;
            EXPECT_TRUE (scale.getLocalBounds().contains (marks[i].box));
            if (i > 0)
            {
                // Neighbouring boxes may not touch: each one ends strictly before the next begins.
                EXPECT_LT (marks[i - 1].box.getRight(), marks[i].box.getX());
            }
        }
        if (size.x >= 720)
        {
            // At these widths every mark from -70 to +20 fits.
            EXPECT_EQ (marks.size(), 10u); // -70 ... +20, every 10 dB
        }
    }
}
