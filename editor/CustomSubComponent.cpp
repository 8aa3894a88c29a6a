// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/CustomSubComponent.h"

#include "editor/MBCPanel.h"
#include "editor/Theme.h"

#include <cmath>

CustomSubComponent::CustomSubComponent (Kind k) : kind (k)
{
    // Clicks pass through both kinds of overlay.
    setInterceptsMouseClicks (false, false);
}

CustomSubComponent::~CustomSubComponent() = default;

void CustomSubComponent::paint (juce::Graphics& g)
{
    if (kind == Kind::rightArea)
    {
        paintRightArea (g);
        return;
    }
    // The parent is looked up on the first band-pointer paint and cached. If the parent is not an
    // MBCPanel, the pointer stays undrawn and the lookup is tried again on every paint.
    if (panel == nullptr)
        panel = dynamic_cast<MBCPanel*> (getParentComponent());
    if (panel != nullptr)
        paintBandPointer (g, *panel);
}

void CustomSubComponent::paintRightArea (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float r = Theme::number ("border_rounding");

    // The region between each corner and a quarter circle of radius r.
    juce::Path corners;
    // Each entry gives an arc centre, the corner point and the arc's start angle; the arc spans a
    // quarter turn from there. Top-left: centre (r, r), starting at angle pi from (0, r) and
    // ending at (r, 0).
    const struct { float cx, cy, x, y, from; } quarters[] = {
        { r, r, 0.0f, 0.0f, juce::MathConstants<float>::pi },
        { w - r, r, w, 0.0f, 1.5f * juce::MathConstants<float>::pi },
        { w - r, h - r, w, h, 0.0f },
        { r, h - r, 0.0f, h, 0.5f * juce::MathConstants<float>::pi },
    };
    for (const auto& q : quarters)
    {
        corners.startNewSubPath (q.x, q.y);
        // The arc is stepped 0.05 rad at a time with a small tolerance. Since the steps don't land
        // exactly on halfPi, the exact end point is added after the loop.
        for (float a = 0.0f; a <= juce::MathConstants<float>::halfPi + 1.0e-4f; a += 0.05f)
            corners.lineTo (q.cx + r * std::cos (q.from + a), q.cy + r * std::sin (q.from + a));
        corners.lineTo (q.cx + r * std::cos (q.from + juce::MathConstants<float>::halfPi),
                        q.cy + r * std::sin (q.from + juce::MathConstants<float>::halfPi));
        corners.closeSubPath();
    }
    g.setColour (Theme::colour ("background_color"));
    // Only the corner pieces outside the rounded outline are painted in the background colour; the
    // border is then drawn over their curved edge.
    g.fillPath (corners);

    g.setColour (Theme::colour ("border_color"));
    g.drawRoundedRectangle (getLocalBounds().toFloat(), r, Theme::number ("border_width"));
}

void CustomSubComponent::paintBandPointer (juce::Graphics& g, const MBCPanel& owner)
{
    // The spectrum panel's bounds are converted into this overlay's coordinates, and the triangle
    // is clipped to them.
    const auto spectrum = getLocalArea (&owner, owner.getSpectrumPanel().getBounds());
    g.reduceClipRegion (spectrum);

    const float w = (float) getWidth(), h = (float) getHeight();
    juce::Path triangle;
    // The apex is at the top centre and the base runs along the bottom edge.
    triangle.addTriangle (w / 2.0f, 0.0f, 0.0f, h, w, h);
    g.setColour (owner.getSelectionColour());
    g.fillPath (triangle);
    g.setColour (owner.getBorderColour());
    // Only the two slanting sides are outlined, which leaves the base open.
    g.drawLine (w / 2.0f, 0.0f, 0.0f, h, 1.0f);
    g.drawLine (w / 2.0f, 0.0f, w, h, 1.0f);
}
