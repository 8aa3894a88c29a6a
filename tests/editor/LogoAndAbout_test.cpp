// The logo strip at the top of the main panel and the about overlay it opens,
// in a real editor window driven with mouse events.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorFixture.h"

namespace
{
class LogoTest : public mbctest::EditorFixture
{
protected:
    MBCLogoComponent& logo() { return panel().logo; }
    MBCAboutPanel& about() { return panel().getAboutPanel(); }
    bool aboutOpen() { return about().getParentComponent() == &panel() && about().isVisible(); }
};
} // namespace

TEST_F (LogoTest, PaintsTheWordmarkIntoItsBoxOnWhite)
{
    ASSERT_EQ (logo().getBounds(), juce::Rectangle<int> (0, 0, 720, 48));
    const auto image = logo().createComponentSnapshot (logo().getLocalBounds(), true, 1.0f);

    int dark = 0, darkOutsideBox = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getBrightness() < 0.5f)
            {
                ++dark;
                darkOutsideBox += juce::Rectangle<int> (8, 8, 338, 32).contains (x, y) ? 0 : 1;
            }
        }
    EXPECT_EQ (image.getPixelAt (600, 24), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colours::white);
    EXPECT_GT (dark, 500);           // the letters are there
    EXPECT_EQ (darkOutsideBox, 0);   // and nowhere but in the 338 x 32 box at (8, 8)

    // The 1352 x 128 artwork fills the box exactly at a quarter of its size.
    const auto t = MBCLogoComponent::fitTransform ({ 0, 0, 1352, 128 });
    EXPECT_EQ (juce::Rectangle<float> (0, 0, 1352, 128).transformedBy (t), juce::Rectangle<float> (8, 8, 338, 32));
    // A small drawable is never enlarged, only centred.
    const auto small = juce::Rectangle<float> (5, 5, 100, 10).transformedBy (MBCLogoComponent::fitTransform ({ 5, 5, 100, 10 }));
    EXPECT_EQ (small, juce::Rectangle<float> (127, 19, 100, 10));
    EXPECT_EQ (logo().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (LogoTest, ClickOpensTheAboutPanelWithTheProcessorsLatestVersion)
{
    mbctest::MouseDriver mouse (logo());

    // A press on the logo released outside it cancels.
    mouse.down ({ 100, 20 });
    mouse.drag ({ 100, 200 });
    mouse.up ({ 100, 200 });
    mbctest::pumpMessages (50);
    EXPECT_FALSE (aboutOpen());

    const struct { const char* latest; bool linkVisible; const char* text; } cases[] = {
        { "1.2.0", true, "Update to version 1.2.0" },
        { "", false, nullptr },
    };
    for (auto& c : cases)
    {
        params.latestVersion = c.latest;
        mouse.click ({ 100, 20 });
        mbctest::pumpMessages (50);
        ASSERT_TRUE (aboutOpen()) << c.latest;
        EXPECT_EQ (panel().getChildren().getLast(), &about()); // on top of every control
        EXPECT_EQ (about().getBounds(), panel().getLocalBounds());
        EXPECT_EQ (about().getUpdateLink().isVisible(), c.linkVisible) << c.latest;
        if (c.text != nullptr)
        {
            EXPECT_EQ (about().getUpdateLink().getButtonText(), c.text);
        }

        // A click on the card keeps it; one on the dimmed layer around it closes it,
        // and reaches no control below.
        mbctest::MouseDriver layer (panel());
        const auto card = MBCAboutPanel::cardBounds (panel().getWidth(), panel().getHeight());
        layer.click (card.getCentre().toFloat() + juce::Point<float> (0, 60));
        mbctest::pumpMessages (50);
        EXPECT_TRUE (aboutOpen());
        params.calls.clear();
        layer.click ({ 30, 400 });
        mbctest::pumpMessages (50);
        EXPECT_FALSE (aboutOpen());
        EXPECT_TRUE (params.setterCalls().isEmpty());

        mouse.click ({ 100, 20 });
        mbctest::pumpMessages (50);
        ASSERT_TRUE (aboutOpen());
        mbctest::MouseDriver close (about().getCloseButton());
        close.click ({ 10, 10 });
        mbctest::pumpMessages (50);
        EXPECT_FALSE (aboutOpen());
    }
}

TEST_F (LogoTest, AboutPanelFollowsTheEditorSize)
{
    mbctest::MouseDriver (logo()).click ({ 50, 20 });
    mbctest::pumpMessages (50);
    ASSERT_TRUE (aboutOpen());

    editor->setSize (1000, 600);
    EXPECT_EQ (about().getBounds(), juce::Rectangle<int> (0, 0, 1000, 600));
    EXPECT_EQ (about().getCloseButton().getX(), 500 + 128);

    editor->setSize (440, 300);
    EXPECT_EQ (about().getBounds(), juce::Rectangle<int> (0, 0, 440, 300));
}
