// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/MBCLookAndFeel.h"

#include "editor/Theme.h"
#include "GuiTestSupport.h"

namespace
{
using Face = MBCLookAndFeel::Face;

// Each test gets a fresh look-and-feel. It also reloads the theme so that overrides selected by an
// earlier test, such as a narrow window, do not carry over.
class LookAndFeelTest : public ::testing::Test
{
protected:
    void SetUp() override { Theme::reload(); }
    MBCLookAndFeel lnf;
};

// Renders the component, with its children, into a transparent ARGB image of its own size. Any
// pixel the look-and-feel leaves unpainted keeps alpha 0.
juce::Image paint (juce::Component& c)
{
    juce::Image img (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (img);
    c.paintEntireComponent (g, false);
    return img;
}
} // namespace

TEST_F (LookAndFeelTest, SixEmbeddedTypefacesLoad)
{
    struct Case { Face face; const char* family; const char* style; };
    // The six faces the look-and-feel embeds, with the family and style each must report.
    const Case cases[] = {
        { Face::quicksandRegular, "Quicksand", "Regular" }, { Face::quicksandBold, "Quicksand", "Bold" },
        { Face::aileronRegular, "Aileron", "Regular" },     { Face::aileronSemiBold, "Aileron", "SemiBold" },
        { Face::aileronBold, "Aileron", "Bold" },           { Face::aileronHeavy, "Aileron", "Heavy" },
    };
    for (const auto& c : cases)
    {
        auto tf = lnf.typeface (c.face);
        // ASSERT ends the test at the first missing face, before it is dereferenced.
        ASSERT_NE (tf, nullptr) << c.family;
        EXPECT_EQ (tf->getName(), juce::String (c.family));
        EXPECT_EQ (tf->getStyle(), juce::String (c.style));
        // Real outlines: a letter has a path and an advance.
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        // The gain fields and the dB scale show minus infinity.
        tf->getGlyphPositions (juce::String::fromUTF8 ("H\xe2\x88\x9e"), glyphs, offsets);
        ASSERT_EQ (glyphs.size(), 2);
        for (auto glyph : glyphs)
        {
            juce::Path p;
            tf->getOutlineForGlyph (glyph, p);
            EXPECT_FALSE (p.isEmpty()) << c.family << " glyph " << glyph;
        }
        // A positive advance shows the face has real metrics, not just an empty placeholder.
        EXPECT_GT (tf->getStringWidth ("Threshold"), 0.0f);
    }
}

TEST_F (LookAndFeelTest, FontsResolveToTheEmbeddedFaces)
{
    // With face -1, none of the six embedded faces may come back; the font is resolved some other
    // way.
    struct Case { juce::Font font; const char* what; int face; }; // face -1: inherited resolution
    // The cases fix the matching rules. Matching ignores case. A name containing "aileron+"
    // selects SemiBold, or Heavy with a Bold style. A plain "aileron" anywhere in the name selects
    // Regular, or Bold only when the style is the whole word. An unnamed default font maps to
    // Quicksand. "quicksandish" and other families match nothing.
    const Case cases[] = {
        { juce::Font ("Aileron", "", 12.0f), "Aileron without style", (int) Face::aileronRegular },
        { juce::Font ("AILERON+", "Bold", 12.0f), "AILERON+ Bold", (int) Face::aileronHeavy },
        { juce::Font ("aileron+", "", 12.0f), "aileron+", (int) Face::aileronSemiBold },
        { juce::Font ("aileron", "bold", 17.0f), "aileron bold", (int) Face::aileronBold },
        { juce::Font ("aileron", "Boldish", 17.0f), "not the whole word Bold", (int) Face::aileronRegular },
        { juce::Font ("quicksand", "bold", 20.0f), "quicksand bold", (int) Face::quicksandBold },
        { juce::Font ("Quicksand", "", 20.0f), "Quicksand", (int) Face::quicksandRegular },
        { juce::Font ("my aileron+ font", "", 9.0f), "aileron+ as a word", (int) Face::aileronSemiBold },
        { juce::Font ("xaileron", "", 9.0f), "aileron anywhere", (int) Face::aileronRegular },
        { juce::Font (14.0f, juce::Font::bold), "default bold", (int) Face::quicksandBold },
        { juce::Font (14.0f), "default", (int) Face::quicksandRegular },
        { juce::Font ("quicksandish", "", 12.0f), "quicksandish", -1 },
        { juce::Font ("DejaVu Sans", "Bold", 12.0f), "other family", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto tf = lnf.getTypefaceForFont (c.font);
        if (c.face >= 0)
        {
            // The comparison is by pointer, so each request must return the same cached typeface
            // object.
            EXPECT_EQ (tf.get(), lnf.typeface ((Face) c.face).get());
        }
        else
        {
            for (int f = 0; f < 6; ++f)
                EXPECT_NE (tf.get(), lnf.typeface ((Face) f).get());
        }
    }
    // The theme's fonts.
    EXPECT_EQ (lnf.getTypefaceForFont (Theme::font ("labels", "font")).get(), lnf.typeface (Face::quicksandBold).get());
    // The theme's font entries resolve the same way: the label font to Quicksand Bold and the
    // meter font to Aileron SemiBold.
    EXPECT_EQ (lnf.getTypefaceForFont (Theme::font ("meter_font")).get(), lnf.typeface (Face::aileronSemiBold).get());
}

TEST_F (LookAndFeelTest, ButtonFontsAndOutlinesFollowTheName)
{
    // The styling is chosen from the component name set below, not from the button text.
    juce::TextButton toggle ("CENTER"), solo ("S");
    toggle.setName ("mToggleCenter");
    solo.setName ("mSoloBand1");
    for (auto* b : { &toggle, &solo })
    {
        b->setLookAndFeel (&lnf);
        b->setBounds (0, 0, 60, 24);
        // A transparent button colour means only the outline the look-and-feel draws ends up in
        // the image.
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    }

    const auto toggleFont = lnf.getTextButtonFont (toggle, 24);
    // The toggle font is Quicksand at 16 points for a 24-pixel button; the solo font is 14 points.
    EXPECT_EQ (toggleFont.getTypefaceName(), "quicksand");
    EXPECT_EQ (toggleFont.getHeight(), 16.0f);
    const auto soloFont = lnf.getTextButtonFont (solo, 24);
    EXPECT_EQ (soloFont.getHeight(), 14.0f);
    EXPECT_EQ (lnf.getTypefaceForFont (soloFont).get(), lnf.typeface (Face::quicksandBold).get());

    // The one-pixel outline sits on the left column, away from the text.
    juce::Image img (juce::Image::ARGB, 60, 24, true);
    {
        juce::Graphics g (img);
        lnf.drawButtonBackground (g, toggle, juce::Colours::transparentBlack, false, false);
    }
    const auto active = Theme::colour ("toggles", "active_color");
    // The colour is compared with alpha forced to 1, so this checks the hue; the next check
    // requires the outline to be nearly opaque.
    EXPECT_EQ (img.getPixelAt (0, 12).withAlpha (1.0f).getARGB(), active.getARGB());
    EXPECT_GT (img.getPixelAt (0, 12).getAlpha(), 200);

    img.clear (img.getBounds());
    {
        juce::Graphics g (img);
        lnf.drawButtonBackground (g, solo, juce::Colours::transparentBlack, false, false);
    }
    // The solo button's outline at the same spot is faint, alpha 0x33 give or take 3.
    EXPECT_NEAR (img.getPixelAt (0, 12).getAlpha(), 0x33, 3);
    for (auto* b : { &toggle, &solo })
        b->setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, HorizontalScaleMarksEveryTenDecibels)
{
    juce::Slider s (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    s.setLookAndFeel (&lnf);
    s.setRange (-80.0, 24.0, 0.0);
    s.setValue (-80.0);
    s.setBounds (0, 0, 400, 50);
    const auto img = paint (s);

    // A mark at a fractional x can be antialiased across two columns, so this sums the alpha of
    // both neighbours on the middle row.
    const auto alphaAt = [&img] (float x) {
        const int ix = (int) std::floor (x);
        return img.getPixelAt (ix, 25).getAlpha() + img.getPixelAt (ix + 1, 25).getAlpha();
    };
    // From +20 down to -70 in steps of 10 gives ten marks. The point 5 dB above each mark must be
    // fully transparent, so no other ticks are drawn.
    for (int m = 20; m >= -70; m -= 10)
    {
        SCOPED_TRACE (m);
        EXPECT_GT (alphaAt (s.getPositionOfValue (m)), 200);
        EXPECT_EQ (alphaAt (s.getPositionOfValue (m + 5)), 0);
    }
    s.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, MeterLayersStackFromTheMinimumAndStopAtTheFirstInvisible)
{
    juce::Slider s (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    s.setLookAndFeel (&lnf);
    // The same -100 to 24 range as the gain sliders.
    s.setRange (-100.0, 24.0, 0.1);
    s.setValue (24.0);
    s.setBounds (0, 0, 40, 400);

    // Layers are created on first request with default values.
    auto& l0 = lnf.meterLayer (&s, 0);
    auto& l1 = lnf.meterLayer (&s, 1);
    auto& l2 = lnf.meterLayer (&s, 2);
    // New layers go in front; earlier references stay valid.
    EXPECT_EQ (&lnf.meterLayer (&s, 0), &l0);
    EXPECT_TRUE (l0.visible);
    // A new layer is visible, at value 0, and white.
    EXPECT_EQ (l0.value, 0.0f);
    EXPECT_EQ (l0.colour, juce::Colours::white);

    l0.colour = juce::Colours::blue;
    l1.colour = juce::Colours::red;
    l2.colour = juce::Colours::lime;
    l0.value = -50.0f;
    l1.value = -60.0f; // below the previous layer: paints nothing
    l2.value = -20.0f; // continues from -60

    const auto colourAt = [&s] (const juce::Image& img, double v) {
        return img.getPixelAt (20, (int) std::lround (s.getPositionOfValue (v))).getARGB();
    };
    auto img = paint (s);
    // Layer 0 fills from the minimum up to -50, so -80 shows blue. Layer 2 is drawn in front from
    // -60 up to -20, so -55 and -30 show lime. Nothing is drawn above -20.
    EXPECT_EQ (colourAt (img, -80), juce::Colours::blue.getARGB());
    EXPECT_EQ (colourAt (img, -55), juce::Colours::lime.getARGB());
    EXPECT_EQ (colourAt (img, -30), juce::Colours::lime.getARGB());
    EXPECT_EQ (img.getPixelAt (20, (int) s.getPositionOfValue (-10)).getAlpha(), 0);

    // Hiding the first layer stops the whole stack, even though layers 1 and 2 are still visible.
    l0.visible = false;
    img = paint (s);
    for (double v : { -80.0, -55.0, -30.0 })
        EXPECT_EQ (colourAt (img, v) & 0xff000000u, 0u) << v;
    s.setLookAndFeel (nullptr);
}
