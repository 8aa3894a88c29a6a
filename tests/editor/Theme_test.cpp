// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/Theme.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
// Alpha, red, green and blue bytes of a colour, to compare against hand-worked values.
juce::uint32 argb (juce::Colour c) { return c.getARGB(); }

// Builds the expected ARGB from hue in degrees and saturation and brightness in percent, the units
// of the theme's array notation, divided into JUCE's 0 to 1 range: hsb (207, 4, 90) passes 0.575,
// 0.04 and 0.9.
juce::uint32 hsb (float hDeg, float s, float b, juce::uint8 alpha = 255)
{
    return juce::Colour (hDeg / 360.0f, s / 100.0f, b / 100.0f, alpha).getARGB();
}

class ThemeTest : public ::testing::Test
{
protected:
    // Restores the embedded document and clears any override selection, so reloadFrom or
    // selectOverrides calls in one test cannot change what the next one reads.
    void SetUp() override { Theme::reload(); }
};
} // namespace

// The selected override set changes only the sizes it names; every key it leaves out still reads
// the base value.
TEST_F (ThemeTest, OverrideSetsFollowPanelSize)
{
    struct Case { float w, h; const char* name; float spinnerHeight, textNudge, dbSpacing, gainMeterWidth, labelHeight; };
    // The rows pin the boundaries: 699 wide is narrow but 700 is not, and 399 tall is short but
    // 400 is not. Large needs both 1200 wide and 720 tall, so 1199x836 and 1392x719 get the base
    // set. Narrow and short together select a set of their own.
    const Case cases[] = {
        { 720, 480, "", 40, -7, 10, 50, 20 },
        { 699, 480, "narrow_overrides", 30, -4, 10, 30, 16 },
        { 720, 399, "short_overrides", 30, -4, 20, 30, 16 },
        { 699, 399, "narrow_short_overrides", 30, -4, 20, 30, 16 },
        { 700, 400, "", 40, -7, 10, 50, 20 },
        { 440, 300, "narrow_short_overrides", 30, -4, 20, 30, 16 },
        { 1392, 836, "large_overrides", 50, -9, 10, 62, 25 },
        { 1200, 720, "large_overrides", 50, -9, 10, 62, 25 },
        { 1199, 836, "", 40, -7, 10, 50, 20 },
        { 1392, 719, "", 40, -7, 10, 50, 20 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        // An empty name means no override set, only the base values.
        const auto name = Theme::overrideNameFor (c.w, c.h);
        EXPECT_EQ (name, juce::String (c.name));
        // Selecting the empty name for base rows also undoes the set chosen in the row before.
        Theme::selectOverrides (name);
        EXPECT_EQ (Theme::number ("spinners", "height"), c.spinnerHeight);
        EXPECT_EQ (Theme::number ("spinners", "vertical_text_nudge"), c.textNudge);
        EXPECT_EQ (Theme::number ("meter_db_spacing"), c.dbSpacing);
        EXPECT_EQ (Theme::number ("gain_meter_width"), c.gainMeterWidth);
        EXPECT_EQ (Theme::number ("labels", "height"), c.labelHeight);
        // Keys the override set does not name keep the base values.
        EXPECT_EQ (argb (Theme::colour ("spinners", "outline_color")), hsb (207, 4, 90));
        EXPECT_EQ (argb (Theme::colour ("labels", "color")), hsb (0, 0, 98));
        // No override set in the table changes this key, so every row reads 8.
        EXPECT_EQ (Theme::number ("spinners", "shadow_height"), 8.0f);
    }
}

TEST_F (ThemeTest, SelectingTheSameSetReportsChangedOnce)
{
    // selectOverrides returns true only when the selection actually changes, and the empty base
    // name counts as a selection like any other.
    EXPECT_TRUE (Theme::selectOverrides ("short_overrides"));
    EXPECT_FALSE (Theme::selectOverrides ("short_overrides"));
    EXPECT_TRUE (Theme::selectOverrides (""));
    EXPECT_FALSE (Theme::selectOverrides (""));
    // Reload clears the selection.
    Theme::selectOverrides ("narrow_overrides");
    // Reload drops the narrow set, so the spinner height goes back to the base 40.
    Theme::reload();
    EXPECT_EQ (Theme::currentOverrides(), juce::String());
    EXPECT_EQ (Theme::number ("spinners", "height"), 40.0f);
}

TEST_F (ThemeTest, ColourNotations)
{
    struct Case { const char* json; juce::uint32 expected; };
    // Hex strings may carry a leading '#', either letter case and dashes between bytes. Arrays
    // hold hue, saturation, brightness and an optional alpha, all in the units hsb takes, with
    // alpha scaled to a byte: 30 gives 77 and 80 gives 204. Alpha is clamped to the byte range, so
    // -5 reads 0 and 250 reads 255, and hue 360 gives the same colour as hue 0.
    const Case cases[] = {
        { R"("ff1d3466")", 0xff1d3466 },
        { R"("#FF1D3466")", 0xff1d3466 },
        { R"("ff-1d-34-66")", 0xff1d3466 },
        { R"("e0f46a4a")", 0xe0f46a4a },
        { R"([207, 4, 90])", hsb (207, 4, 90) },
        { R"([224, 0, 53, 30])", hsb (224, 0, 53, 77) },
        { R"([0, 0, 100, 60])", hsb (0, 0, 100, 153) },
        { R"([0, 0, 100, 70])", hsb (0, 0, 100, 178) },
        { R"([0, 0, 100, 80])", hsb (0, 0, 100, 204) },
        { R"([13, 50, 100, 0])", hsb (13, 50, 100, 0) },
        { R"([360, 100, 100])", hsb (0, 100, 100) },
        { R"([0, 0, 100, -5])", hsb (0, 0, 100, 0) },
        { R"([0, 0, 100, 250])", hsb (0, 0, 100, 255) },
        // Missing components read 0; wrong types read as absent (opaque black).
        { R"([120])", hsb (120, 0, 0) },
        { R"([])", 0xff000000 },
        { R"(12)", 0xff000000 },
        { R"({"a": 1})", 0xff000000 },
        { R"(null)", 0xff000000 },
        { R"(["x", true, 50])", hsb (0, 0, 50) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        // Each notation becomes the value of a single key "c", so the rows cannot affect each
        // other.
        Theme::reloadFrom (juce::String ("{\"c\": ") + c.json + "}");
        // On failure the streamed hex string shows the colour that was actually read.
        EXPECT_EQ (argb (Theme::colour ("c")), c.expected) << juce::String::toHexString (argb (Theme::colour ("c")));
    }
    // The fully transparent one really is transparent.
    EXPECT_TRUE (juce::Colour (hsb (13, 50, 100, 0)).isTransparent());
    // hsb's default alpha of 255 must give an opaque colour, or the rows written without an alpha
    // would be compared against the wrong value.
    EXPECT_TRUE (juce::Colour (hsb (207, 4, 90)).isOpaque());
}

TEST_F (ThemeTest, FontNotation)
{
    struct Case { const char* json; const char* name; const char* style; float height; };
    // The first word of the string is the typeface name and any further words form the style, so
    // "aileron+" stays whole. A height of zero, a negative height, a height beyond float range or
    // no height at all reads 0.1, and 1e9 is capped at 10000. A name that is not a string and a
    // value that is not an array both give an empty name.
    const Case cases[] = {
        { R"(["aileron+", 12])", "aileron+", "", 12.0f },
        { R"(["quicksand bold", 20])", "quicksand", "bold", 20.0f },
        { R"(["aileron bold italic", 17])", "aileron", "bold italic", 17.0f },
        { R"(["aileron", 0])", "aileron", "", 0.1f },
        { R"(["aileron", 1e9])", "aileron", "", 10000.0f },
        { R"(["aileron", 1e300])", "aileron", "", 0.1f },
        { R"(["aileron", -4])", "aileron", "", 0.1f },
        { R"(["aileron"])", "aileron", "", 0.1f },
        // JUCE turns an empty typeface name into its default sans-serif name.
        { R"([3, "big"])", "<Sans-Serif>", "", 0.1f },
        { R"("aileron")", "<Sans-Serif>", "", 0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        Theme::reloadFrom (juce::String ("{\"f\": ") + c.json + "}");
        // The font is built from the "f" key alone.
        const auto f = Theme::font ("f");
        EXPECT_EQ (f.getTypefaceName(), juce::String (c.name));
        EXPECT_EQ (f.getTypefaceStyle(), juce::String (c.style));
        EXPECT_FLOAT_EQ (f.getHeight(), c.height);
    }
}

TEST_F (ThemeTest, MissingAndWrongTypedKeysReadAsNull)
{
    // A missing key reads 0 as a number, opaque black as a colour, and as a font the default
    // sans-serif name with an empty style and height 0.1.
    EXPECT_EQ (Theme::number ("no_such_key"), 0.0f);
    EXPECT_EQ (argb (Theme::colour ("no_such_key")), 0xff000000);
    EXPECT_EQ (argb (Theme::colour ("spinners", "no_such_key")), 0xff000000);
    EXPECT_EQ (Theme::font ("no_such_key").getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (Theme::font ("no_such_key").getTypefaceStyle(), juce::String());
    EXPECT_FLOAT_EQ (Theme::font ("no_such_key").getHeight(), 0.1f);
    // Band indices outside the four entries of band_colors read as missing instead of failing.
    EXPECT_EQ (argb (Theme::bandColour (4, "meter")), 0xff000000);
    EXPECT_EQ (argb (Theme::bandColour (-1, "meter")), 0xff000000);
    // A present band key returns its stored colour, which shows that the misses above come from
    // the index.
    EXPECT_EQ (argb (Theme::bandColour (2, "selection_widget")), 0xffcc8b09u);
    // Reading through a value that is not an object.
    EXPECT_EQ (Theme::number ("margin", "x"), 0.0f);

    Theme::reloadFrom (R"({ "n": "12", "o": [1], "t": true, "big": 1e300,
                            "narrow_cutoff": "wide", "narrow_overrides": 5 })");
    // Numbers must be JSON numbers: the string "12", an array and a boolean all read 0, without
    // any conversion.
    EXPECT_EQ (Theme::number ("n"), 0.0f);
    EXPECT_EQ (Theme::number ("o"), 0.0f);
    EXPECT_EQ (Theme::number ("t"), 0.0f);
    // Beyond a float: finite (0), never infinity.
    EXPECT_EQ (Theme::number ("big"), 0.0f);
    // An override set that is not an object leaves the base in effect.
    EXPECT_TRUE (Theme::selectOverrides ("narrow_overrides"));
    // narrow_overrides is 5 here, not an object, so selecting it still reports a change while
    // every lookup reads the base.
    EXPECT_EQ (Theme::number ("n"), 0.0f);

    // A document that is not an object at all.
    Theme::reloadFrom ("[1, 2, 3]");
    // With no object to look in, every lookup reads null, and no cutoff can be read.
    EXPECT_EQ (Theme::number ("margin"), 0.0f);
    // Under the embedded document 440x300 selects narrow_short_overrides; with no cutoffs to read,
    // it selects no set.
    EXPECT_EQ (Theme::overrideNameFor (440, 300), juce::String());
}

TEST_F (ThemeTest, NestedOverridesMergeKeyByKeyButReplaceArraysWhole)
{
    // The reader accepts comments. Set "o" overrides a.y, a.z.q and also names a.extra and new,
    // which the base lacks.
    Theme::reloadFrom (R"({
        // comments are allowed
        "a": { "x": 1, "y": [1, 2, 3], "z": { "p": 1, "q": 2 } },
        "b": 7,
        "o": { "a": { "y": [9], "z": { "q": 5 }, "extra": 1 }, "new": 3 }
    })");
    ASSERT_TRUE (Theme::selectOverrides ("o"));
    EXPECT_EQ (Theme::number ("a", "x"), 1.0f);
    // Arrays are replaced whole, so [9] takes the place of [1, 2, 3] and the size is 1, not 3.
    EXPECT_EQ (Theme::raw ("a", "y").size(), 1u);
    // Objects merge key by key: a.z keeps p = 1 from the base and takes q = 5 from the override.
    EXPECT_EQ (Theme::raw ("a", "z")["p"].asInt(), 1);
    EXPECT_EQ (Theme::raw ("a", "z")["q"].asInt(), 5);
    // An override key that the base lacks is ignored, at any depth.
    EXPECT_TRUE (Theme::raw ("a", "extra").isNull());
    EXPECT_TRUE (Theme::raw ("new").isNull());
    // Keys the set does not name, such as "b", keep the base value.
    EXPECT_EQ (Theme::number ("b"), 7.0f);
}

// A document the reader cannot parse throws std::runtime_error, and the same text goes to stderr
// after the prefix "Error from reader: ".
TEST_F (ThemeTest, UnparsableDocumentThrowsTheReadersText)
{
    // stderr is captured so its text can be compared with the exception's text.
    testing::internal::CaptureStderr();
    std::string what;
    try
    {
        // The array and the object are never closed.
        Theme::reloadFrom ("{ \"a\": [1, 2 ");
    }
    catch (const std::runtime_error& e)
    {
        what = e.what();
    }
    const auto err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE (what.empty());
    EXPECT_EQ (err, "Error from reader: " + what);
    // The message gives the position of the error, here on the first line.
    EXPECT_NE (what.find ("Line 1"), std::string::npos) << what;
}

// Checks that the embedded theme defines every key the editor reads, since a missing key would
// quietly read 0 or black.
TEST_F (ThemeTest, EmbeddedDocumentHasEveryKeyTheEditorReads)
{
    const char* top[] = { "background_color", "border_color", "border_rounding", "border_width", "margin",
                          "band_controls_height", "band_controls_margin", "above_threshold_height",
                          "below_threshold_margin", "threshold_scale_height", "gain_meter_width", "meter_color", "meter_fade_color",
                          "meter_fall_rate", "meter_font", "meter_db_spacing", "grid_label_font", "bypass_color",
                          "bypass_text", "bypass_on_color", "bypass_on_text", "solo_color", "solo_text",
                          "solo_on_color", "solo_on_text", "band_pointer_width", "band_pointer_height",
                          "narrow_cutoff", "short_cutoff", "large_cutoff" };
    for (auto* k : top)
        EXPECT_FALSE (Theme::raw (k).isNull()) << k;
    const std::pair<const char*, const char*> nested[] = {
        { "crossovers", "color" }, { "crossovers", "font" }, { "crossovers", "background" },
        { "toggles", "active_color" }, { "toggles", "inactive_color" }, { "toggles", "font" },
        { "gain_editors", "background" }, { "gain_editors", "text" }, { "gain_editors", "font" },
        { "gain_editors", "width" }, { "gain_editors", "height" }, { "labels", "color" }, { "labels", "outline" },
        { "labels", "font" }, { "labels", "height" }, { "slider", "outline" }, { "slider", "thumb_normal" },
        { "slider", "thumb_background" }, { "spinners", "groove_spacing" }, { "spinners", "shadow_color" } };
    for (auto& [a, b] : nested)
        EXPECT_FALSE (Theme::raw (a, b).isNull()) << a << "." << b;
    // Each of the four band entries must define every state colour, not only band 0.
    for (int band = 0; band < 4; ++band)
        for (auto* k : { "idle", "hover", "selected", "hover_selected", "selection_widget", "meter", "meter_reduced", "spinners" })
            EXPECT_TRUE (Theme::raw ("band_colors")[band].isMember (k)) << band << k;
    // Two stored values are pinned exactly: the hex colour of the gain editors' background and a
    // white with alpha 204.
    EXPECT_EQ (argb (Theme::colour ("gain_editors", "background")), 0xff1d3466u);
    EXPECT_EQ (argb (Theme::colour ("meter_fade_color")), hsb (0, 0, 100, 204));
}
