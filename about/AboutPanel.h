// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The about overlay: a translucent layer over the whole editor with a card that
// names the product and its version, links to the user's manual, offers an
// update when the version check reported one, and closes with "X", Escape
// or a click outside the card.
// Owned by the main panel; a child of it only while open. Message thread only.
class MBCAboutPanel : public juce::Component,
                      public juce::Button::Listener
{
public:
    MBCAboutPanel();
    ~MBCAboutPanel() override;

    // Shows the update link for a non-empty latest version, then covers mainPanel.
    void open (juce::Component& mainPanel, const juce::String& latestVersion);

    void close();

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void mouseDown (const juce::MouseEvent&) override; // outside the card: close
    bool keyPressed (const juce::KeyPress&) override;  // Escape: close

    juce::HyperlinkButton& getUpdateLink() noexcept { return updateLink; }
    juce::HyperlinkButton& getManualLink() noexcept { return manualLink; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    static constexpr int cardWidth = 320, cardHeight = 298, cardTop = 14, minimumCardHeight = 200;
    static juce::Rectangle<int> cardBounds (int panelWidth, int panelHeight);

private:
    juce::Label nameLabel, versionLabel, copyrightLabel;
    juce::HyperlinkButton manualLink;
    juce::TextButton closeButton;
    juce::HyperlinkButton updateLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBCAboutPanel)
};
