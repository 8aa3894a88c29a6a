// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/AboutPanel.h"
#include "about/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

namespace
{
    // A stand-in for the main panel.
    struct AboutPanelTest : ::testing::Test
    {
        // The panel is expected to cover its host, so every bounds check below uses the
        // coordinates of this 720 by 480 host unless a test resizes it first.
        void SetUp() override { host.setSize (720, 480); }

        // The button's own click path (listeners called from the message loop).
        void click (juce::Button& button)
        {
            // Button::triggerClick only posts the click, so the listeners run when the message
            // loop is pumped; 20 ms of pumping lets the close take effect before the caller checks
            // the parent.
            button.triggerClick();
            pumpMessagesFor (20);
        }

        // Declared first, so JUCE's GUI support is set up before host and about are built, and is
        // torn down after them.
        juce::ScopedJuceInitialiser_GUI juce;
        juce::Component host;
        MBCAboutPanel about;
    };
}

TEST_F (AboutPanelTest, CardAndControlsAtWidth720)
{
    // Opened with an empty latest version, the panel fills the host from 0,0 to 720,480.
    about.open (host, {});
    ASSERT_EQ (about.getBounds(), juce::Rectangle<int> (0, 0, 720, 480));

    // The card is 320 wide and centred: (720 − 320) / 2 = 200, so it spans x 200 to 520, and the
    // close button's x of 488 sits 32 in from that right edge.
    EXPECT_EQ (MBCAboutPanel::cardBounds (720, 480), juce::Rectangle<int> (200, 14, 320, 298));   // x 200 … 520
    EXPECT_EQ (about.getCloseButton().getBounds(), juce::Rectangle<int> (488, 24, 20, 20));

    // Children are found by component name, so renaming a label in the panel breaks these lookups
    // before any layout check runs.
    const struct { const char* name; juce::Rectangle<int> bounds; } children[] = {
        { "mNameLabel",      { 260, 32, 200, 24 } },
        { "mVersionLabel",   { 260, 64, 200, 20 } },
        { "mCopyrightLabel", { 230, 256, 260, 44 } },
    };

    for (auto& c : children)
    {
        juce::Component* found = nullptr;
        // If two children shared a name, the last one found would be the one checked.
        for (auto* k : about.getChildren())
            if (k->getName() == c.name)
                found = k;
        ASSERT_NE (found, nullptr) << c.name;
        EXPECT_EQ (found->getBounds(), c.bounds) << c.name;
        // Besides matching its exact bounds, each label must lie wholly inside the card.
        EXPECT_TRUE (MBCAboutPanel::cardBounds (720, 480).contains (found->getBounds())) << c.name;
    }

    EXPECT_EQ (about.getManualLink().getBounds(), juce::Rectangle<int> (260, 140, 200, 24));
    // The update link sits above the manual link (y 92 against 140) even while it is hidden.
    EXPECT_EQ (about.getUpdateLink().getBounds(), juce::Rectangle<int> (260, 92, 200, 24));
    EXPECT_TRUE (MBCAboutPanel::cardBounds (720, 480).contains (about.getCloseButton().getBounds()));
}

TEST_F (AboutPanelTest, TextsAndVersion)
{
    juce::StringArray texts;
    // Labels are collected in child order, so texts[0] and texts[1] depend on the order in which
    // the panel adds its labels; nothing is opened here, so these are the texts the panel has from
    // construction.
    for (auto* k : about.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (k))
            texts.add (label->getText());

    EXPECT_EQ (texts[0], "Halvorine MBC");
    EXPECT_EQ (texts[1], "Version 1.1.3.0");
    EXPECT_EQ (about.getManualLink().getButtonText(), "View User's Manual");
    EXPECT_EQ (about.getCloseButton().getButtonText(), "X");
    // A panel never opened with a latest version starts with the update link hidden.
    EXPECT_FALSE (about.getUpdateLink().isVisible());
}

TEST_F (AboutPanelTest, UpdateLinkFollowsTheLatestVersionAtEachOpening)
{
    // The rows run in turn on one panel, so each also checks that the previous opening does not
    // carry over, for example "none" after "newer version" must hide the link again;
    // "1.2\n\t.0\x07" must show as 1.2.0, and white space alone counts as no version.
    const struct { const char* name; juce::String latest; bool visible; const char* text; } cases[] = {
        { "newer version",       "1.2.0",                 true,  "Update to version 1.2.0" },
        { "none",                "",                      false, nullptr },
        { "reported later",      "1.1.4",                 true,  "Update to version 1.1.4" },
        { "control characters",  "1.2\n\t.0\x07",         true,  "Update to version 1.2.0" },
        { "only white space",    " \r\n",                 false, nullptr },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        about.open (host, c.latest);
        EXPECT_EQ (about.getParentComponent(), &host);
        EXPECT_EQ (about.getUpdateLink().isVisible(), c.visible);

        if (c.text != nullptr)
        {
            EXPECT_EQ (about.getUpdateLink().getButtonText(), c.text);
        }

        // Closing through the button between rows makes every opening start from a detached panel.
        click (about.getCloseButton());
        EXPECT_EQ (about.getParentComponent(), nullptr);
    }
}

TEST_F (AboutPanelTest, OpensOnTopAndTheCloseButtonClosesIt)
{
    juce::Component other;
    host.addAndMakeVisible (other);
    other.setBounds (0, 0, 720, 480);

    about.open (host, "1.2.0");
    // JUCE keeps children in z-order from back to front, so being last means the panel is drawn
    // over the other child added before it.
    EXPECT_EQ (host.getChildren().getLast(), &about);
    EXPECT_TRUE (about.isVisible());

    about.buttonClicked (&about.getUpdateLink());          // other buttons leave it open
    EXPECT_EQ (about.getParentComponent(), &host);

    click (about.getCloseButton());
    EXPECT_EQ (about.getParentComponent(), nullptr);
    // Only the other child remains once the panel has removed itself.
    EXPECT_EQ (host.getNumChildComponents(), 1);

    about.open (host, {});                                  // the next opening adds it anew
    EXPECT_EQ (about.getParentComponent(), &host);
    EXPECT_EQ (host.getChildren().getLast(), &about);
}

// Writes about-panel.png (the open panel over a plain editor stand-in) for a look,
// in the version-3 look and feel the editor's own look and feel is based on.
TEST_F (AboutPanelTest, Screenshot)
{
    juce::LookAndFeel_V3 lookAndFeel;
    about.setLookAndFeel (&lookAndFeel);

    struct Backdrop : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            // A plain fill with a white band along the top gives the dimming something visible to
            // darken.
            g.fillAll (juce::Colour (0xff2b2f33));
            g.setColour (juce::Colours::white);
            g.fillRect (0, 0, getWidth(), 48);
        }
    } backdrop;

    backdrop.setSize (720, 480);
    about.open (backdrop, "1.2.0");
    // The snapshot includes the open panel because it is a child of the backdrop.
    const auto image = backdrop.createComponentSnapshot (backdrop.getLocalBounds());

    // The card colour inside, the dimmed backdrop outside.
    EXPECT_EQ (image.getPixelAt (210, 300).getARGB(), 0xffe4b88bu);
    // (100, 300) lies left of the card, which starts at x 200, and below the 48-pixel band, so it
    // can differ from the plain fill only through the dimming.
    EXPECT_NE (image.getPixelAt (100, 300), juce::Colour (0xff2b2f33));

    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("about-panel.png");
    // FileOutputStream appends to an existing file, so the old image is deleted first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    // The look and feel is a local, so the panel is detached from it before it goes out of scope.
    about.setLookAndFeel (nullptr);
}

TEST_F (AboutPanelTest, FollowsTheMainPanelSize)
{
    host.setSize (1000, 700);
    about.open (host, {});
    EXPECT_EQ (about.getBounds(), juce::Rectangle<int> (0, 0, 1000, 700));
    // At 1000 wide the card runs from (1000 − 320) / 2 = 340 to 660, so the close button again
    // sits 32 in from the right edge, at 628.
    EXPECT_EQ (about.getCloseButton().getBounds(), juce::Rectangle<int> (628, 24, 20, 20));
    EXPECT_EQ (MBCAboutPanel::cardBounds (1000, 700).getX(), 340);
}

TEST_F (AboutPanelTest, CardAndEveryControlFitTheWindowAtEverySize)
{
    // The smallest windows (300 high) and the default: the card inside the
    // panel, every control inside the card and clear of the others.
    for (auto size : { juce::Point<int> (440, 300), juce::Point<int> (1392, 300), juce::Point<int> (440, 320),
                       juce::Point<int> (720, 480), juce::Point<int> (440, 816) })
    {
        // A latest version is given at every size, so the update link is visible and must fit as
        // well.
        SCOPED_TRACE (size.toString());
        host.setSize (size.x, size.y);
        about.open (host, "9.9.9");
        const auto card = MBCAboutPanel::cardBounds (size.x, size.y);
        EXPECT_TRUE (about.getLocalBounds().contains (card));
        // The card must stay at least 280 high even in a window only 300 high.
        EXPECT_GE (card.getHeight(), 280);

        juce::Array<juce::Rectangle<int>> placed;
        for (auto* k : about.getChildren())
        {
            // Hidden children are skipped; only visible ones must fit in the card and stay clear
            // of one another.
            if (! k->isVisible())
                continue;
            EXPECT_TRUE (card.contains (k->getBounds())) << k->getName() << " " << k->getBounds().toString();
            for (auto& other : placed)
                EXPECT_FALSE (other.intersects (k->getBounds())) << k->getName();
            placed.add (k->getBounds());
        }
        // With the update link shown, six visible children are expected, so a missing or extra
        // visible control changes this count.
        EXPECT_EQ (placed.size(), 6);
        // Closed before the next size so each opening starts from a detached panel.
        about.close();
    }
}
