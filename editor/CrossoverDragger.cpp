// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/CrossoverDragger.h"

#include <cmath>

// getHeight() is 0 during construction, so the handle starts at y 0 until resized places it.
CrossoverDragger::CrossoverDragger()
    : handle (0.0f, (float) getHeight() * 0.75f, 20.0f, 40.0f)
{
}

CrossoverDragger::~CrossoverDragger() = default;

juce::String CrossoverDragger::frequencyText (float hz)
{
    // Truncation goes toward zero, so 999.9 shows as "999 Hz". A non-finite value shows as 0. The
    // clamp keeps the int64 cast in range.
    const double t = std::isfinite (hz) ? std::trunc ((double) hz) : 0.0;
    return juce::String ((juce::int64) juce::jlimit (-1.0e15, 1.0e15, t)) + " Hz";
}

bool CrossoverDragger::inHandle (juce::Point<float> p) const
{
    // The right and bottom edges are excluded, so a point exactly on them is outside.
    return p.x >= handle.getX() && p.y >= handle.getY()
        && p.x < handle.getRight() && p.y < handle.getBottom();
}

void CrossoverDragger::mouseDown (const juce::MouseEvent& e) { handleGrabbed = inHandle (e.position); }
// A double click decides the grab again, just as a press does.
void CrossoverDragger::mouseDoubleClick (const juce::MouseEvent& e) { handleGrabbed = inHandle (e.position); }
void CrossoverDragger::mouseUp (const juce::MouseEvent&) { handleGrabbed = false; }

void CrossoverDragger::setLabelPlacement (bool left, bool lowered)
{
    if (labelOnLeft == left && labelLowered == lowered)
        return;
    labelOnLeft = left;
    labelLowered = lowered;
    // The handle and text area depend on the placement, so they are recomputed here.
    resized();
    repaint();
}

void CrossoverDragger::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // The handle sits at 75 % of the height but no lower than 70 px above the bottom. With H 200
    // this gives min(130, 150) = 130.
    handle.setY (juce::jmin (H - 70.0f, 0.75f * H));
    // A lowered label goes 2 px under the handle. Otherwise the 16 px text row is centred on the
    // handle's centre.
    const float y = labelLowered ? handle.getBottom() + 2.0f : handle.getCentreY() - 8.0f;
    if (labelOnLeft)
    {
        // With the label on the left, the handle goes flush right. The text fills from x 0 up to
        // labelGap short of it, and its width is clamped at 0.
        handle.setX (juce::jmax (0.0f, W - handle.getWidth()));
        textArea = { 0.0f, y, juce::jmax (0.0f, handle.getX() - labelGap), 16.0f };
        return;
    }
    handle.setX (0.0f);
    const float x = juce::jmin (W, handle.getRight() + labelGap);
    textArea = { x, y, W - x, 16.0f };
}

void CrossoverDragger::paint (juce::Graphics& g)
{
    g.setColour (background);
    g.fillRect (handle);
    g.setColour (colour);
    // The outline is thicker while focused; focusGained and focusLost repaint to switch between
    // widths.
    g.drawRect (handle, hasKeyboardFocus (false) ? 3.0f : 1.5f);
    // The line's x is truncated to a whole pixel so the 1 px line stays sharp.
    g.fillRect ((float) (int) (handle.getX() + handle.getWidth() * 0.5f), 0.0f, 1.0f, (float) getHeight());
    g.setFont (font);
    g.drawText (frequencyText (frequency), textArea,
                labelOnLeft ? juce::Justification::centredRight : juce::Justification::centredLeft, false);
}
