// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/RelativeSlider.h"

RelativeSlider::RelativeSlider()
{
    // Without snapping a click leaves the value where it is; only movement changes it.
    setSliderSnapsToMousePosition (false);
    setWantsKeyboardFocus (true);
}

void RelativeSlider::mouseDown (const juce::MouseEvent& e)
{
    Slider::mouseDown (e); // opens the drag (listeners) and handles Alt-click; no jump
    // The drag runs from this point and from the value at the click.
    lastDrag = e.position;
    dragValue = getValue();
}

void RelativeSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    const bool vertical = isVertical();
    // Screen y grows downward, so on a vertical slider moving up gives a positive change.
    const float moved = vertical ? lastDrag.y - e.position.y : e.position.x - lastDrag.x;
    lastDrag = e.position;
    const bool fine = e.mods.isShiftDown() || e.mods.isCtrlDown();
    // Accumulated in dragValue rather than read back from getValue, which setValue may round to
    // the interval, so small moves add up; 4 pixels at 0.25 per pixel adds 1.0, or 0.1 with Shift
    // or Ctrl.
    dragValue = juce::jlimit (getMinimum(), getMaximum(), dragValue + moved * unitsPerPixel * (fine ? fineFactor : 1.0));
    setValue (dragValue, juce::sendNotificationSync);
}

bool RelativeSlider::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    // Shift gives a fixed 0.1 whatever keyStep is.
    const double step = key.getModifiers().isShiftDown() ? 0.1 : keyStep;
    double v = getValue();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey) v += step;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey) v -= step;
    else if (code == juce::KeyPress::pageUpKey) v += pageStep;
    else if (code == juce::KeyPress::pageDownKey) v -= pageStep;
    else if (code == juce::KeyPress::homeKey) v = getMinimum();
    else if (code == juce::KeyPress::endKey) v = getMaximum();
    else if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) v = defaultValue;
    else if (code == juce::KeyPress::returnKey || code == juce::KeyPress::F2Key)
    {
        if (onEditRequest != nullptr)
            onEditRequest();
        // Return and F2 are taken even when no owner listens, so they never reach the parent.
        return true;
    }
    else
        return false;
    // Clamped before setting, so a default outside the range lands on the nearer end.
    setValue (juce::jlimit (getMinimum(), getMaximum(), v), juce::sendNotificationSync);
    return true;
}

void RelativeSlider::paint (juce::Graphics& g)
{
    Slider::paint (g);
    // The focus outline is drawn over the slider itself.
    if (hasKeyboardFocus (false))
    {
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.drawRect (getLocalBounds(), 2);
    }
}
