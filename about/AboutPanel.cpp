// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/AboutPanel.h"
#include "about/UserManual.h"
#include "about/VersionCheck.h"

namespace
{
    // The escaped bytes are UTF-8, so the literal is wrapped in CharPointer_UTF8 for juce::String
    // to read it as UTF-8 text.
    const juce::String copyrightText { juce::CharPointer_UTF8 ("Copyright \xc2\xa9 2026 Halvorine\n"
                                                               "GNU GPL version 3 or later") };

    // Shared set-up for the three labels: component name, text set without notifying listeners,
    // font of the given height and style, centred, and not editable by click, double click or
    // focus.
    void setUpLabel (juce::Label& label, const juce::String& name, const juce::String& text,
                     float height, const juce::String& style)
    {
        label.setName (name);
        label.setText (text, juce::dontSendNotification);
        juce::Font font (height);
        font.setTypefaceStyle (style);
        label.setFont (font);
        label.setJustificationType (juce::Justification::centred);
        label.setEditable (false, false, false);
        label.setColour (juce::Label::textWhenEditingColourId, juce::Colours::black);
        label.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
    }
}

// The update link's text is a placeholder here; open() replaces it whenever a newer version is
// known, while its target page stays fixed.
MBCAboutPanel::MBCAboutPanel()
    : manualLink ("View User's Manual", UserManual::url()),
      updateLink ("Update to ?.?.?", juce::URL (VersionCheck::updatePageUrl()))
{
    setUpLabel (nameLabel, "mNameLabel", "Halvorine MBC", 20.0f, "Bold");
    setUpLabel (versionLabel, "mVersionLabel", "Version ?.?.?", 16.0f, "Regular");
    setUpLabel (copyrightLabel, "mCopyrightLabel", copyrightText, 14.0f, "Regular");

    addAndMakeVisible (nameLabel);
    addAndMakeVisible (versionLabel);
    addAndMakeVisible (copyrightLabel);

    // An empty manual URL leaves the link with nowhere to go, so a tooltip says why; the link is
    // still shown.
    if (manualLink.getURL().isEmpty())
        manualLink.setTooltip ("The user's manual is not installed beside the plug-in");

    addAndMakeVisible (manualLink);

    closeButton.setName ("mCloseButton");
    closeButton.setButtonText ("X");
    // Connecting all four edges makes the look-and-feel draw the button with square corners.
    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                   | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    closeButton.addListener (this);
    addAndMakeVisible (closeButton);

    // addChildComponent adds the update link hidden; only open() shows it.
    addChildComponent (updateLink);

    // Default size only; open() resizes the panel to cover the main panel.
    setSize (720, 480);
    versionLabel.setText (VersionCheck::versionText(), juce::dontSendNotification);
}

MBCAboutPanel::~MBCAboutPanel()
{
    closeButton.removeListener (this);
}

void MBCAboutPanel::open (juce::Component& mainPanel, const juce::String& latestVersion)
{
    // Plain text only: the version comes from the network.
    const auto version = VersionCheck::plainText (latestVersion);
    // An empty result hides a link left visible by an earlier open with a newer version.
    updateLink.setVisible (version.isNotEmpty());

    if (version.isNotEmpty())
        updateLink.setButtonText ("Update to version " + version);

    // Covering the whole main panel lets mouseDown see clicks outside the card and dims everything
    // behind it.
    setSize (mainPanel.getWidth(), mainPanel.getHeight());
    mainPanel.addAndMakeVisible (this);
    toFront (false);
    // Focus is needed for keyPressed to receive Escape.
    setWantsKeyboardFocus (true);
    grabKeyboardFocus();
}

void MBCAboutPanel::close()
{
    // Only detaches: the main panel owns this object, so it can be opened again later.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

void MBCAboutPanel::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on the card itself, outside any child, land here too and leave the panel open.
    if (! cardBounds (getWidth(), getHeight()).contains (e.getPosition()))
        close();
}

bool MBCAboutPanel::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes other keys on to the parent components.
    if (key != juce::KeyPress::escapeKey)
        return false;
    close();
    return true;
}

juce::Rectangle<int> MBCAboutPanel::cardBounds (int panelWidth, int panelHeight)
{
    // In windows too short for the whole card, it takes the height there is
    // with a small margin, down to the smallest window.
    const int top = juce::jmin (cardTop, juce::jmax (0, (panelHeight - cardHeight) / 2));
    // Example: panel 720 x 600 gives top min(14, 151) = 14, height 298, x 360 - 160 = 200; a panel
    // 250 high gives top 0 and height 250; a panel 150 high gives top 0 and height 200, taller
    // than the panel.
    const int height = juce::jlimit (minimumCardHeight, cardHeight, panelHeight - 2 * top);
    return { panelWidth / 2 - cardWidth / 2, top, cardWidth, height };
}

void MBCAboutPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x60000000));

    const auto card = cardBounds (getWidth(), getHeight());
    g.setColour (juce::Colour (0xffe4b88b));
    g.fillRect (card);
    g.setColour (juce::Colour (0x3e000000));
    g.drawRect (card, 2);
}

void MBCAboutPanel::resized()
{
    // Positions are those of the full card; a shorter card draws its rows closer.
    const auto card = cardBounds (getWidth(), getHeight());
    const auto c = getWidth() / 2;
    // k scales each full-card offset from cardTop; a card 250 high gives k about 0.839, so y (140)
    // = card top + round (126 x 0.839) = card top + 106.
    const float k = (float) card.getHeight() / (float) cardHeight;
    auto y = [&] (int fullY) { return card.getY() + juce::roundToInt ((float) (fullY - cardTop) * k); };

    nameLabel.setBounds (c - 100, y (32), 200, 24);
    versionLabel.setBounds (c - 100, y (64), 200, 20);
    updateLink.setBounds (c - 100, y (92), 200, 24);
    manualLink.setBounds (c - 100, y (140), 200, 24);
    copyrightLabel.setBounds (c - 130, card.getBottom() - 56, 260, 44);
    // Spans c + 128 to c + 148, just inside the card's right edge at about c + 160.
    closeButton.setBounds (c + 128, y (24), 20, 20);
}

void MBCAboutPanel::buttonClicked (juce::Button* button)
{
    // The close button is the only button this panel listens to.
    if (button == &closeButton)
        close();
}
