// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/LogoComponent.h"
#include "about/AboutPanel.h"
#include "editor/MBCPanel.h"

#include "MbcBinaryData.h"

// createFromImageData gives null for undecodable data; paint then draws only the white background.
MBCLogoComponent::MBCLogoComponent()
    : logo (juce::Drawable::createFromImageData (MbcBinary::wordmark_png, (size_t) MbcBinary::wordmark_pngSize))
{
    // Focus lets Return and Space open the about panel.
    setWantsKeyboardFocus (true);
    setSize (1352, 48);
    setOpaque (false);
}

MBCLogoComponent::~MBCLogoComponent() = default;

juce::AffineTransform MBCLogoComponent::fitTransform (juce::Rectangle<float> b)
{
    // Example: a 676 x 64 drawable gives min (0.5, 0.5, 1) = 0.5; a 100 x 20 one gives scale 1 and
    // x offset (338 - 100) / 2 + 8 = 127, so the wordmark is centred in its box.
    const auto s = juce::jmin ((float) logoWidth / b.getWidth(), (float) logoHeight / b.getHeight(), 1.0f);

    return juce::AffineTransform::scale (s).translated ((logoWidth - b.getWidth() * s) / 2 + logoX - b.getX() * s,
                                                        (logoHeight - b.getHeight() * s) / 2 + logoY - b.getY() * s);
}

void MBCLogoComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);

    if (logo == nullptr)
        return;

    const auto bounds = logo->getDrawableBounds();

    // Empty bounds give no size to fit, so the drawable is drawn untransformed.
    if (bounds.isEmpty())
        logo->draw (g, 1.0f);
    else
        logo->draw (g, 1.0f, fitTransform (bounds));
}

juce::MouseCursor MBCLogoComponent::getMouseCursor()
{
    return juce::MouseCursor::PointingHandCursor;
}

void MBCLogoComponent::mouseUp (const juce::MouseEvent& e)
{
    // A release outside the logo cancels the click.
    if (getLocalBounds().contains (e.getPosition()))
        openAbout();
}

bool MBCLogoComponent::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::returnKey && key != juce::KeyPress::spaceKey)
        return false;
    openAbout();
    return true;
}

void MBCLogoComponent::openAbout()
{
    // Without an MBCPanel ancestor a click does nothing.
    auto* panel = findParentComponentOfClass<MBCPanel>();
    if (panel == nullptr)
        return;
    auto* manager = panel->getParamManager();
    // With no manager the latest version is empty, so open() hides the update link.
    panel->getAboutPanel().open (*panel, manager != nullptr ? manager->getLatestVersion() : juce::String());
}
