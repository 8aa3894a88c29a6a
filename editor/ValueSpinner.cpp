// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ValueSpinner.h"

#include "editor/Theme.h"
#include "editor/TypedNumber.h"

#include <cmath>

ValueSpinner::ValueSpinner()
{
    setMultiLine (false);
    setReturnKeyStartsNewLine (false);
    setReadOnly (false);
    setCaretVisible (true);
    setPopupMenuEnabled (false);
    setSelectAllWhenFocused (true);
    setMouseClickGrabsKeyboardFocus (false);
    setInputRestrictions (6, "0123456789,.-");
    setJustification (juce::Justification::centred);
    addListener (this);
    applyTheme();
    setValue (1.0);
}

ValueSpinner::~ValueSpinner()
{
    removeListener (this);
}

void ValueSpinner::setValue (double newValue)
{
    if (! std::isfinite (newValue))
        newValue = minimum;
    value = juce::jlimit (minimum, maximum, newValue);
    setText (juce::String (value, 1) + suffix, true);
    centreText();
    repaint();
}

void ValueSpinner::applyTheme()
{
    setColour (backgroundColourId, Theme::colour ("spinners", "background_color"));
    setColour (highlightColourId, Theme::colour ("spinners", "highlight_color"));
    setColour (outlineColourId, Theme::colour ("spinners", "outline_color"));
    setColour (focusedOutlineColourId, Theme::colour ("spinners", "outline_color"));
    setColour (textColourId, Theme::colour ("spinners", "text_color"));
    applyFontToAllText (Theme::font ("spinners", "font"));
    verticalTextNudge = Theme::number ("spinners", "vertical_text_nudge");
    centreText();
}

// Synchronous; also cancels any pending asynchronous change message.
void ValueSpinner::announce()
{
    sendSynchronousChangeMessage();
}

void ValueSpinner::mouseDown (const juce::MouseEvent& e)
{
    if (hasKeyboardFocus (false))
        TextEditor::mouseDown (e);
}

void ValueSpinner::mouseDrag (const juce::MouseEvent& e)
{
    if (hasKeyboardFocus (false))
    {
        TextEditor::mouseDrag (e);
        return;
    }

    auto previous = lastDragPosition;
    lastDragPosition = e.position;
    if (! dragging)
    {
        dragging = true;
        previous = e.mouseDownPosition.roundToInt().toFloat();
        e.source.enableUnboundedMouseMovement (true);
    }

    const double dy = (double) (e.position.y - previous.y);
    setValue (logarithmic ? value * std::exp (-sensitivity * dy) : value - sensitivity * dy);
    announce();
}

void ValueSpinner::mouseUp (const juce::MouseEvent& e)
{
    if (hasKeyboardFocus (false))
    {
        TextEditor::mouseUp (e);
    }
    else if (dragging)
    {
        dragging = false;
        announce();
    }
    else
    {
        if (! isTimerRunning())
        {
            startTimer (400);
            clickPending = true;
        }
        setText (juce::String (value, 1), true);
        centreText();
        grabKeyboardFocus();
    }
    updateMouseCursor();
}

void ValueSpinner::mouseDoubleClick (const juce::MouseEvent& e)
{
    stopTimer();
    if (clickPending)
    {
        clickPending = false;
        giveAwayKeyboardFocus();
        setValue (defaultValue);
        announce();
    }
    if (hasKeyboardFocus (false))
        TextEditor::mouseDoubleClick (e);
}

bool ValueSpinner::keyPressed (const juce::KeyPress& key)
{
    if (hasKeyboardFocus (false))
    {
        if (key == juce::KeyPress::returnKey)
        {
            giveAwayKeyboardFocus();
            returnPressed();
            return true;
        }
        if (key == juce::KeyPress::escapeKey)
        {
            escapePressed = true;
            giveAwayKeyboardFocus();
            TextEditor::escapePressed();
            return true;
        }
    }
    return TextEditor::keyPressed (key);
}

void ValueSpinner::commit()
{
    if (escapePressed)
    {
        escapePressed = false;
        setValue (value);
        return;
    }
    setValue (TypedNumber::parse (getText()));
}

void ValueSpinner::focusLost (FocusChangeType cause)
{
    commit();
    setHighlightedRegion ({});
    TextEditor::focusLost (cause);
    updateMouseCursor();
    announce();
}

juce::MouseCursor ValueSpinner::getMouseCursor()
{
    if (hasKeyboardFocus (false))
        return TextEditor::getMouseCursor();
    return dragging ? juce::MouseCursor::NoCursor : juce::MouseCursor::PointingHandCursor;
}

void ValueSpinner::timerCallback()
{
    stopTimer();
    clickPending = false;
}

void ValueSpinner::textEditorTextChanged (juce::TextEditor&)
{
    centreText();
}

void ValueSpinner::resized()
{
    TextEditor::resized();
    centreText();
}

void ValueSpinner::centreText()
{
    if (auto* area = getChildComponent (0))
    {
        const int x = (getWidth() - getTextWidth()) / 2;
        const int y = (getHeight() - getTextHeight()) / 2 + (int) verticalTextNudge;
        area->setTopLeftPosition (x, y);
    }
}

void ValueSpinner::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (backgroundColourId));

    const float spacing = Theme::number ("spinners", "groove_spacing");
    const float length = Theme::number ("spinners", "groove_length");
    if (spacing > 0.0f && sensitivity > 0.0)
    {
        const double phase = logarithmic ? std::log (value / minimum) : value - minimum;
        const double e = phase / sensitivity / spacing;
        if (std::isfinite (e))
        {
            g.setColour (Theme::colour ("spinners", "groove_color"));
            for (float y = (float) (e - std::floor (e)) * spacing; y < h; y += spacing)
            {
                g.drawLine (0.0f, y, length, y);
                g.drawLine (w, y, w - length, y);
            }
        }
    }

    const float s = Theme::number ("spinners", "shadow_height");
    const auto shadow = Theme::colour ("spinners", "shadow_color");
    g.setGradientFill (juce::ColourGradient (shadow, 0.0f, 0.0f, shadow.withAlpha (0.0f), 0.0f, s, false));
    g.fillRect (0.0f, 0.0f, w, s);
    g.setGradientFill (juce::ColourGradient (shadow, 0.0f, h, shadow.withAlpha (0.0f), 0.0f, h - s, false));
    g.fillRect (0.0f, h - s, w, s);
}

void ValueSpinner::paintOverChildren (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight(), c = w / 2.0f;
    g.setColour (findColour (outlineColourId));
    g.drawRect (0.0f, 0.0f, w, h, 1.0f);
    g.drawLine (c, 3.0f, c - 3.0f, 6.0f);
    g.drawLine (c, 3.0f, c + 3.0f, 6.0f);
    g.drawLine (c, h - 3.0f, c - 3.0f, h - 6.0f);
    g.drawLine (c, h - 3.0f, c + 3.0f, h - 6.0f);
}
