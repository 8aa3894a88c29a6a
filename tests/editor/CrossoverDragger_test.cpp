// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/CrossoverDragger.h"

#include "GuiTestSupport.h"

TEST (CrossoverDragger, LayoutFollowsHeight)
{
    // Each case gives a size and the handle top and text area expected from it. The handle is
    // always 20 by 40 at x = 0, and the text line is 16 high. The text runs from x = 28 to the
    // right edge, so a component 20 wide gives it x = 20 and width 0. A component 60 high puts the
    // handle top above the component, at -10.
    struct Case { int w, h; float handleY, textX, textY, textW; };
    const Case cases[] = {
        { 200, 248, 178.0f, 28.0f, 190.0f, 172.0f },
        { 200, 60, -10.0f, 28.0f, 2.0f, 172.0f },
        { 20, 400, 300.0f, 20.0f, 312.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        CrossoverDragger d;
        d.setSize (c.w, c.h);
        EXPECT_EQ (d.getHandle(), juce::Rectangle<float> (0.0f, c.handleY, 20.0f, 40.0f));
        EXPECT_EQ (d.getTextArea(), juce::Rectangle<float> (c.textX, c.textY, c.textW, 16.0f));
    }
}

TEST (CrossoverDragger, FrequencyTextTruncates)
{
    // Frequencies are truncated toward zero, not rounded: 1234.9 shows 1234 and -3.7 shows -3. NaN
    // shows 0.
    EXPECT_EQ (CrossoverDragger::frequencyText (1234.9f), "1234 Hz");
    EXPECT_EQ (CrossoverDragger::frequencyText (20000.0f), "20000 Hz");
    EXPECT_EQ (CrossoverDragger::frequencyText (-3.7f), "-3 Hz");
    EXPECT_EQ (CrossoverDragger::frequencyText (std::numeric_limits<float>::quiet_NaN()), "0 Hz");
}

TEST (CrossoverDragger, PressInsideTheHandleGrabsUntilRelease)
{
    // The dragger sits inside a real desktop window so the mouse driver can deliver events to it.
    // Its bounds are offset within that window.
    juce::Component window;
    window.setBounds (50, 50, 300, 260);
    CrossoverDragger d;
    window.addAndMakeVisible (d);
    d.setBounds (10, 5, 200, 248);
    window.addToDesktop (mbctest::testWindowStyle);
    window.setVisible (true);
    mbctest::pumpMessages (50);

    mbctest::MouseDriver mouse (d);
    // At height 248 the handle spans y 178 to 218 and x 0 to 20, so (10, 190) is inside it.
    mouse.down ({ 10, 190 });
    EXPECT_TRUE (d.isHandleGrabbed());
    mouse.drag ({ 250, 190 });
    mouse.up ({ 250, 190 }); // released outside the component
    EXPECT_FALSE (d.isHandleGrabbed());

    mouse.advance (1000);
    // (10, 100) is above the handle, so the press does not grab it.
    mouse.down ({ 10, 100 });
    EXPECT_FALSE (d.isHandleGrabbed());
    mouse.up ({ 10, 100 });
    mouse.advance (1000);
    mouse.down ({ 20, 190 }); // the right edge is outside
    EXPECT_FALSE (d.isHandleGrabbed());
    mouse.up ({ 20, 190 });
    window.removeFromDesktop();
}

TEST (CrossoverDragger, PaintsLineHandleAndText)
{
    CrossoverDragger d;
    d.setSize (120, 248);
    // Distinct colours let the pixel checks tell the white line from the red handle fill and from
    // untouched transparent pixels.
    d.colour = juce::Colours::white;
    d.background = juce::Colours::red;
    d.font = juce::Font (12.0f);
    d.frequency = 2000.0f;
    juce::Image img (juce::Image::ARGB, 120, 248, true);
    {
        juce::Graphics g (img);
        d.paintEntireComponent (g, false);
    }
    EXPECT_EQ (img.getPixelAt (10, 5), juce::Colours::white);   // the line, top to bottom
    EXPECT_EQ (img.getPixelAt (10, 240), juce::Colours::white);
    EXPECT_EQ (img.getPixelAt (5, 190), juce::Colours::red);     // handle fill
    // (5, 100) is off the line at x = 10 and above the handle, so nothing was drawn there.
    EXPECT_EQ (img.getPixelAt (5, 100).getAlpha(), 0);
    int text = 0;
    // At height 248 the text area spans y 190 to 205 from x = 28. More than 30 mostly opaque
    // pixels there show the frequency text was drawn.
    for (int y = 190; y < 206; ++y)
        for (int x = 28; x < 120; ++x)
            text += img.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
    EXPECT_GT (text, 30);
}
