// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/BandStatus.h"

#include <cmath>

BandStatus::BandStatus()
{
    setName ("mBandStatus");
    // Clicks fall through this component and its children to whatever lies beneath it.
    setInterceptsMouseClicks (false, false);
}

void BandStatus::setBand (int bandIndex)
{
    // Nothing changes for the same band, so no repaint is needed.
    if (band == bandIndex)
        return;
    band = bandIndex;
    repaint();
}

void BandStatus::setReduction (float gainChangeDb, float makeUpDb, float wetPercent)
{
    // The reduction is the gain change minus the make-up gain, scaled by the wet percentage. For
    // example, -1.2 dB of change with 4 dB make-up at 50 % gives -1.2 - 2 = -3.2, shown as "GR
    // -3.2 dB".
    const float r = gainChangeDb - makeUpDb * wetPercent / 100.0f;
    // The check compares the rounded text, not the raw value. A change that prints the same causes
    // no repaint, and the stored reduction keeps its older value.
    if (hasReduction && getReductionText() == reductionText (r))
        return;
    hasReduction = true;
    reduction = r;
    repaint();
}

void BandStatus::clearReduction()
{
    if (! hasReduction)
        return;
    hasReduction = false;
    repaint();
}

juce::String BandStatus::reductionText (float reductionDb)
{
    // A band muted by another band's solo reports -200 dB.
    if (! std::isfinite (reductionDb) || reductionDb <= -100.0f)
        return "GR muted";
    // Never "-0.0": no reduction reads as 0.0 dB.
    const float shown = std::round (reductionDb * 10.0f) / 10.0f;
    // -0.0 compares equal to 0.0, so any rounding to zero is replaced by a plain 0.0f.
    return "GR " + juce::String (shown == 0.0f ? 0.0f : shown, 1) + " dB";
}

juce::String BandStatus::getReductionText() const
{
    return hasReduction ? reductionText (reduction) : juce::String ("GR --");
}

bool BandStatus::isOnOneLine() const
{
    // The fit is measured with a fixed wide sample reduction instead of the current one, so the
    // layout does not flip as the number changes. One line is also kept when the height cannot
    // hold two lines of the font.
    const auto oneLine = font.getStringWidthFloat (getBandText() + "   " + reductionText (-88.8f));
    return oneLine <= (float) getWidth() || (float) getHeight() < 2.0f * font.getHeight();
}

void BandStatus::paint (juce::Graphics& g)
{
    g.setColour (colour);
    const auto area = getLocalBounds();
    if (isOnOneLine())
    {
        g.setFont (font);
        g.drawText (getBandText(), area, juce::Justification::centredLeft, true);
        g.drawText (getReductionText(), area, juce::Justification::centredRight, true);
        return;
    }
    // Two lines: the name above its reduction, centred in the gap.
    auto f = font;
    // The font is capped at half the height so each of the two lines fits.
    f.setHeight (juce::jmin (font.getHeight(), (float) getHeight() / 2.0f));
    g.setFont (f);
    const int lineH = getHeight() / 2;
    g.drawText (getBandText(), area.withHeight (lineH), juce::Justification::centred, true);
    g.drawText (getReductionText(), area.withTrimmedTop (lineH), juce::Justification::centred, true);
}
