// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/MBCLookAndFeel.h"

#include "editor/Theme.h"
#include "MbcBinaryData.h"

namespace
{
bool isWordChar (juce::juce_wchar c)
{
    // The underscore counts as part of a word, as letters and digits do.
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_';
}

// True when text contains word (ignoring case) with no letter or digit
// directly before or after it.
bool containsWholeWord (const juce::String& text, const juce::String& word)
{
    // Each case-insensitive occurrence is tried in turn. Searching resumes one character later, so
    // a failed match does not hide the next one. For "Bold", "SemiBold" fails because 'i' precedes
    // it, while "Semi Bold" matches.
    for (int i = text.indexOfIgnoreCase (word); i >= 0; i = text.indexOfIgnoreCase (i + 1, word))
    {
        const int end = i + word.length();
        const bool startOk = i == 0 || ! isWordChar (text[i - 1]);
        // Running past the end of the text counts as a word boundary.
        const bool endOk = end >= text.length() || ! isWordChar (text[end]);
        if (startOk && endOk)
            return true;
    }
    return false;
}

bool isToggleName (const juce::Component& c)
{
    // Toggle buttons are recognised by their component name, in any case, as in "mToggleLFE".
    return c.getName().containsIgnoreCase ("toggle");
}

juce::Typeface::Ptr load (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}
} // namespace

MBCLookAndFeel::MBCLookAndFeel()
{
    // The slot order matches the Face enum, so typeface() can index faces by (int) Face.
    faces[0] = load (MbcBinary::QuicksandRegular_ttf, MbcBinary::QuicksandRegular_ttfSize);
    faces[1] = load (MbcBinary::QuicksandBold_ttf, MbcBinary::QuicksandBold_ttfSize);
    faces[2] = load (MbcBinary::AileronRegular_otf, MbcBinary::AileronRegular_otfSize);
    faces[3] = load (MbcBinary::AileronSemiBold_otf, MbcBinary::AileronSemiBold_otfSize);
    faces[4] = load (MbcBinary::AileronBold_otf, MbcBinary::AileronBold_otfSize);
    faces[5] = load (MbcBinary::AileronHeavy_otf, MbcBinary::AileronHeavy_otfSize);
    // The default sans-serif font resolves to the Quicksand faces.
    defaultSans = faces[0];
    defaultSansBold = faces[1];
}

MBCLookAndFeel::~MBCLookAndFeel()
{
    // Resolved fonts hold our typefaces in JUCE's cache; drop them with us.
    juce::Typeface::clearTypefaceCache();
}

MBCLookAndFeel::MeterLayer& MBCLookAndFeel::meterLayer (const juce::Component* component, int index)
{
    // Linear search; an existing layer is returned as it is.
    for (auto& layer : meterLayers)
        if (layer.component == component && layer.index == index)
            return layer;
    MeterLayer layer;
    layer.component = component;
    layer.index = index;
    // A new layer starts with the MeterLayer defaults: white, value 0, visible.
    meterLayers.push_front (layer);
    return meterLayers.front();
}

const MBCLookAndFeel::MeterLayer* MBCLookAndFeel::findMeterLayer (const juce::Component* component, int index) const
{
    // Unlike meterLayer, this lookup never creates a layer, so painting cannot grow the table.
    for (auto& layer : meterLayers)
        if (layer.component == component && layer.index == index)
            return &layer;
    return nullptr;
}

juce::Typeface::Ptr MBCLookAndFeel::typeface (Face face) const
{
    // There is no range check; the six Face values map onto the six slots.
    return faces[(int) face];
}

juce::Typeface::Ptr MBCLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();
    // Bold means the whole word "Bold" appears in the style, so "SemiBold" counts as not bold.
    const bool bold = containsWholeWord (font.getTypefaceStyle(), "Bold");

    // A font asking for the default sans-serif name gets Quicksand.
    if (name == juce::Font::getDefaultSansSerifFontName())
        return bold ? defaultSansBold : defaultSans;
    if (containsWholeWord (name, "quicksand"))
        return faces[bold ? 1 : 0];
    // "aileron+" must come before the plain "aileron" test, since every name containing it also
    // contains "aileron". "Aileron+" maps to SemiBold or Heavy; other Aileron names map to Regular
    // or Bold.
    if (containsWholeWord (name, "aileron+"))
        return faces[bold ? 5 : 3];
    if (name.containsIgnoreCase ("aileron"))
        return faces[bold ? 4 : 2];
    // Any other name falls back to the base look and feel.
    return LookAndFeel_V3::getTypefaceForFont (font);
}

void MBCLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                           bool highlighted, bool down)
{
    auto c = backgroundColour;
    // Hovering multiplies brightness by 3 and pressing by 1.1, capped at 1. A brightness of 0.2
    // becomes 0.6 on hover and 0.22 when down.
    if (highlighted)
        c = c.withBrightness (juce::jmin (1.0f, c.getBrightness() * (down ? 1.1f : 3.0f)));

    // The path is inset by half a pixel and shrunk by one, so the 1 px stroke falls on pixel
    // centres inside the bounds.
    const float w = (float) button.getWidth() - 1.0f;
    const float h = (float) button.getHeight() - 1.0f;
    // A button 1 px wide or narrower, or 1 px high or lower, draws nothing.
    if (w <= 0.0f || h <= 0.0f)
        return;

    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    juce::Path path;
    // A corner is rounded only when neither of its two edges is connected. Buttons connected on
    // all four edges get square corners.
    path.addRoundedRectangle (0.5f, 0.5f, w, h, 3.0f, 3.0f,
                              ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
    g.setColour (c);
    g.fillPath (path);
    // Toggles are outlined in the theme's active colour; other buttons get a faint black outline.
    g.setColour (isToggleName (button) ? Theme::colour ("toggles", "active_color")
                                       : juce::Colours::black.withAlpha ((juce::uint8) 0x33));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

juce::Font MBCLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    // Toggles take the theme's toggle font; every other text button uses 14 pt bold.
    if (isToggleName (button))
        return Theme::font ("toggles", "font");
    return juce::Font (14.0f, juce::Font::bold);
}

void MBCLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int, int, int width, int height,
                                                 float, float, float,
                                                 juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const bool horizontal = style == juce::Slider::LinearHorizontal;
    // Only linear horizontal and vertical sliders get this background.
    if (! horizontal && style != juce::Slider::LinearVertical)
        return;

    const double minimum = slider.getMinimum(), maximum = slider.getMaximum();
    // Values are clamped into the slider's range before mapping, so a layer value below the
    // minimum, such as -200, pins to the end.
    const auto p = [&slider, minimum, maximum] (double v)
    { return slider.getPositionOfValue (juce::jlimit (minimum, maximum, v)); };
    const auto outline = Theme::colour ("slider", "outline");

    if (horizontal)
    {
        g.setColour (outline);
        // Grid lines fall on multiples of 10 strictly inside the range. For -100..24, m starts at
        // trunc(34 / 10) * 10 = 30, is skipped while not below 24, and lines are drawn at 20 down
        // to -90.
        for (double m = std::trunc ((maximum + 10.0) / 10.0) * 10.0; m > minimum; m -= 10.0)
            if (m < maximum)
                g.fillRect (juce::Rectangle<float> (p (m), 2.0f, 1.0f, (float) height - 4.0f));
    }

    float start = p (minimum);
    // Layers are drawn in index order up to the first missing or hidden one, each stacked from
    // where the previous one ended. Higher values grow rightwards on horizontal sliders but
    // upwards, to smaller y, on vertical ones, hence the opposite tests. start moves even when a
    // layer draws nothing.
    for (int k = 0;; ++k)
    {
        const auto* layer = findMeterLayer (&slider, k);
        if (layer == nullptr || ! layer->visible)
            break;
        const float q = p (layer->value);
        g.setColour (layer->colour);
        if (horizontal && q > start)
            g.fillRect (juce::Rectangle<float> (start, 2.0f, q - start, (float) height - 4.0f));
        else if (! horizontal && q < start)
            g.fillRect (juce::Rectangle<float> (2.0f, q, (float) width - 4.0f, start - q));
        start = q;
    }

    g.setColour (outline);
    // The outline uses the slider's own size, not the width and height passed in.
    const float W = (float) slider.getWidth(), H = (float) slider.getHeight();
    if (horizontal)
        g.drawRect (juce::Rectangle<float> (p (minimum), 2.0f, p (maximum) - p (minimum), H - 4.0f), 1.0f);
    else
        g.drawRect (juce::Rectangle<float> (2.0f, p (maximum), W - 4.0f, p (minimum) - p (maximum)), 1.0f);
}

void MBCLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPos, float minSliderPos, float maxSliderPos,
                                            juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height, s = sliderPos;
    juce::Rectangle<float> thumb, line;
    if (style == juce::Slider::LinearVertical)
    {
        // The thumb is half as long as the track is thick and centred on the position; a 2 px line
        // marks the exact position.
        thumb = { fx, s - fw / 4.0f, fw, fw / 2.0f };
        line = { fx, s - 1.0f, fw, 2.0f };
    }
    else if (style == juce::Slider::LinearHorizontal)
    {
        thumb = { s - fh / 4.0f, fy, fh / 2.0f, fh };
        line = { s - 1.0f, fy, 2.0f, fh };
    }
    else
    {
        // Other slider styles are drawn by the base look and feel.
        LookAndFeel_V3::drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto normal = Theme::colour ("slider", "thumb_normal");
    g.setColour (Theme::colour ("slider", "thumb_background"));
    g.fillRect (thumb);
    g.setColour (normal);
    g.drawRect (thumb, 1.5f);
    g.fillRect (line);
}
