// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ValueSpinner.h"

#include "editor/Theme.h"

#include <cmath>

ValueSpinner::ValueSpinner()
{
    setMultiLine (false);
    setReturnKeyStartsNewLine (false);
    // The box starts as a control, not a text field; beginEditing unlocks it for typing.
    setReadOnly (true);
    setCaretVisible (false);
    setPopupMenuEnabled (false);
    setSelectAllWhenFocused (false);
    setMouseClickGrabsKeyboardFocus (false);
    // Any characters: the parser decides, and refuses what is not a value.
    setInputRestrictions (12);
    setJustification (juce::Justification::centred);
    // Listens to itself so each text change recentres the text.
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
    // A non-finite value falls to the minimum.
    if (! std::isfinite (newValue))
        newValue = minimum;
    value = juce::jlimit (minimum, maximum, newValue);
    // While typing, the user's text is left alone; only the stored value changes.
    if (! editing)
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

void ValueSpinner::setAndAnnounce (double v)
{
    setValue (v);
    announce();
}

void ValueSpinner::step (int direction, bool fine)
{
    const double d = (double) direction;
    if (fine)
        return setAndAnnounce (value + 0.1 * d);

    // As far as a short drag, on the 0.1 grid of the display, and always at least 0.1.
    const double px = pixelsPerStep * d;
    // With pixelsPerStep 5, linear sensitivity 0.005 from 1.0 gives 1.025, which rounds back to
    // 1.0, so the fallback below makes it 1.1; logarithmic sensitivity 0.01 from 10 gives 10.51,
    // rounded to 10.5.
    double v = logarithmic ? value * std::exp (sensitivity * px) : value + sensitivity * px;
    v = std::round (v * 10.0) / 10.0;
    if (std::abs (v - value) < 0.05)
        v = value + 0.1 * d;
    setAndAnnounce (v);
}

void ValueSpinner::beginEditing()
{
    editing = true;
    setReadOnly (false);
    setCaretVisible (true);
    // The bare number, without the suffix, so the parser reads only what the user sees.
    setText (juce::String (value, 1), true);
    centreText();
    if (! hasKeyboardFocus (false))
        grabKeyboardFocus();
    selectAll();
}

// Leaves typing: commits (keep) or restores the value, and announces it.
void ValueSpinner::endEditing (bool keep)
{
    if (! editing)
        return;
    // Taken first, because setValue below replaces the text once editing is false.
    const auto typed = getText();
    editing = false;
    setReadOnly (true);
    setCaretVisible (false);
    setHighlightedRegion ({});
    if (keep)
    {
        // No showsMinusInfinity here, so "-inf" is refused.
        if (const auto v = TypedValueParser::parse (typed, { unit, minimum, maximum }))
        {
            flash.stop();
            value = juce::jlimit (minimum, maximum, *v);
        }
        else
            flash.start();
    }
    // Shows the committed or previous value again with one decimal and the suffix.
    setValue (value);
    // Announced even when the value did not change.
    announce();
}

void ValueSpinner::mouseDown (const juce::MouseEvent& e)
{
    // Outside typing, mouse-down is ignored: drag, chevron and click are told apart on mouse-up.
    if (editing)
        TextEditor::mouseDown (e);
}

void ValueSpinner::mouseDrag (const juce::MouseEvent& e)
{
    if (editing)
    {
        TextEditor::mouseDrag (e);
        return;
    }

    auto previous = lastDragPosition;
    lastDragPosition = e.position;
    if (! dragging)
    {
        dragging = true;
        // The first drag event measures from the mouse-down point, rounded to whole pixels.
        previous = e.mouseDownPosition.roundToInt().toFloat();
        // Hides the pointer and lets the drag run past the screen edges.
        e.source.enableUnboundedMouseMovement (true);
    }

    const double dy = (double) (e.position.y - previous.y);
    // Moving up (negative dy) raises the value: linear sensitivity 0.1 and 10 pixels up add 1.0;
    // logarithmic 0.05 multiplies by exp(0.5), about 1.65.
    setAndAnnounce (logarithmic ? value * std::exp (-sensitivity * dy) : value - sensitivity * dy);
}

void ValueSpinner::mouseUp (const juce::MouseEvent& e)
{
    if (editing)
    {
        TextEditor::mouseUp (e);
    }
    else if (dragging)
    {
        dragging = false;
        // A second announcement marks the end of the drag.
        announce();
    }
    else if (e.position.y < (float) chevronZone || e.position.y >= (float) (getHeight() - chevronZone))
    {
        step (e.position.y < (float) chevronZone ? 1 : -1, e.mods.isShiftDown());
    }
    else
    {
        // A 400 ms window opens in which a double-click resets to the default instead of typing.
        if (! isTimerRunning())
        {
            startTimer (400);
            clickPending = true;
        }
        // Remembers whether the box already had focus: then Return and Escape end typing in place,
        // otherwise they give focus away.
        keepFocusAfterEdit = hasKeyboardFocus (false);
        beginEditing();
    }
    updateMouseCursor();
}

void ValueSpinner::mouseDoubleClick (const juce::MouseEvent& e)
{
    stopTimer();
    if (clickPending)
    {
        clickPending = false;
        // Losing focus ends the typing begun by the first click before the default is set;
        // endEditing covers the case where the box had no focus to lose.
        giveAwayKeyboardFocus();
        endEditing (true);
        setAndAnnounce (defaultValue);
    }
    // A double-click after the window closes selects text like any text editor.
    if (editing)
        TextEditor::mouseDoubleClick (e);
}

void ValueSpinner::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (editing)
        return TextEditor::mouseWheelMove (e, wheel);
    // Whichever wheel axis moved more decides; the horizontal one counts reversed.
    auto delta = std::abs (wheel.deltaY) >= std::abs (wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    if (wheel.isReversed)
        delta = -delta;
    // One step per wheel event, whatever its size.
    if (delta != 0.0f)
        step (delta > 0.0f ? 1 : -1, e.mods.isShiftDown());
}

bool ValueSpinner::browseKey (const juce::KeyPress& key)
{
    const bool fine = key.getModifiers().isShiftDown();
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey) step (1, fine);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey) step (-1, fine);
    else if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey)
        for (int i = 0; i < 10; ++i)
            step (code == juce::KeyPress::pageUpKey ? 1 : -1, false);
    else if (code == juce::KeyPress::homeKey) setAndAnnounce (minimum);
    else if (code == juce::KeyPress::endKey) setAndAnnounce (maximum);
    else if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) setAndAnnounce (defaultValue);
    else if (code == juce::KeyPress::returnKey || code == juce::KeyPress::F2Key)
    {
        // Typing started from the keyboard keeps the focus afterwards.
        keepFocusAfterEdit = true;
        beginEditing();
    }
    else
        return false;
    return true;
}

bool ValueSpinner::keyPressed (const juce::KeyPress& key)
{
    if (! editing)
        return browseKey (key);

    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey)
    {
        // Return commits and Escape restores in place; otherwise focusLost ends the typing, with
        // escapePressed telling it to restore.
        if (keepFocusAfterEdit)
            endEditing (key == juce::KeyPress::returnKey);
        else
        {
            escapePressed = key == juce::KeyPress::escapeKey;
            giveAwayKeyboardFocus();
        }
        return true;
    }
    return TextEditor::keyPressed (key);
}

void ValueSpinner::focusGained (FocusChangeType cause)
{
    TextEditor::focusGained (cause);
    // Focus gained by other means than typing shows no selection.
    if (! editing)
        setHighlightedRegion ({});
    repaint();
}

void ValueSpinner::focusLost (FocusChangeType cause)
{
    // Reads and clears the Escape flag; any other loss of focus, such as a click elsewhere,
    // commits the typed text.
    endEditing (! std::exchange (escapePressed, false));
    keepFocusAfterEdit = false;
    setHighlightedRegion ({});
    TextEditor::focusLost (cause);
    updateMouseCursor();
    repaint();
}

juce::MouseCursor ValueSpinner::getMouseCursor()
{
    if (editing)
        return TextEditor::getMouseCursor();
    // The pointer stays hidden while dragging.
    return dragging ? juce::MouseCursor::NoCursor : juce::MouseCursor::PointingHandCursor;
}

void ValueSpinner::timerCallback()
{
    // One-shot: after 400 ms a double-click no longer counts as a reset.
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
        // Width 60 and text width 24 put the text at x 18.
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
        // Grooves scroll with the value as if dragged: linear sensitivity 0.1, value 1.25 above
        // the minimum and spacing 4 give e = 3.125, so grooves start at y 0.5 and repeat every 4
        // pixels.
        const double phase = logarithmic ? std::log (value / minimum) : value - minimum;
        const double e = phase / sensitivity / spacing;
        // A logarithmic box with a zero or negative value or minimum gives a non-finite phase and
        // draws no grooves.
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
    // The shadow fades from full colour at the edge to transparent s pixels inwards, top and
    // bottom.
    g.setGradientFill (juce::ColourGradient (shadow, 0.0f, 0.0f, shadow.withAlpha (0.0f), 0.0f, s, false));
    g.fillRect (0.0f, 0.0f, w, s);
    g.setGradientFill (juce::ColourGradient (shadow, 0.0f, h, shadow.withAlpha (0.0f), 0.0f, h - s, false));
    g.fillRect (0.0f, h - s, w, s);
}

void ValueSpinner::paintOverChildren (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight(), c = w / 2.0f;
    g.setColour (findColour (outlineColourId));
    // Keyboard focus without typing: a heavier frame.
    g.drawRect (0.0f, 0.0f, w, h, hasKeyboardFocus (false) && ! editing ? 2.5f : 1.0f);
    // Two small chevrons at the centre, pointing up at the top edge and down at the bottom edge.
    g.drawLine (c, 3.0f, c - 3.0f, 6.0f);
    g.drawLine (c, 3.0f, c + 3.0f, 6.0f);
    g.drawLine (c, h - 3.0f, c - 3.0f, h - 6.0f);
    g.drawLine (c, h - 3.0f, c + 3.0f, h - 6.0f);
    // The refusal flash is drawn over everything.
    flash.paint (g);
}

void ValueSpinner::insertTextAtCaret (const juce::String& text)
{
    // Typed or pasted U+2212 minus signs become "-" before they reach the text.
    TextEditor::insertTextAtCaret (TypedValueParser::withPlainMinus (text));
}
