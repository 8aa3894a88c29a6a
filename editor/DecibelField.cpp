// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/DecibelField.h"

DecibelField::DecibelField (TypedValueParser::Field r) : rules (r)
{
    setMultiLine (false);
    setReturnKeyStartsNewLine (false);
    setReadOnly (false);
    setScrollbarsShown (true);
    setCaretVisible (true);
    setPopupMenuEnabled (true);
    // Left indent of 2 px; the top indent stays as it was.
    setIndents (2, getTopIndent());
}

void DecibelField::refresh()
{
    // Without a reader, or while the user holds the focus and may be typing, the text is left
    // alone.
    if (read == nullptr || hasKeyboardFocus (false))
        return;
    const float v = read();
    // Values within 0.06 of the minimum read as minus infinity. With a -100 minimum, -99.95 shows
    // "-∞ dB" and -99.9 shows "-99.9dB".
    if (rules.showsMinusInfinity && v < (float) rules.minimum + 0.06f)
        setText (juce::String::fromUTF8 ("-\xe2\x88\x9e dB"), false);
    else
        setText (juce::String (v, 1) + "dB", false);
}

int DecibelField::widthFor (int minimum) const
{
    const auto font = getFont();
    // The width is that of the widest expected text, "-100.0dB", plus the left indent on both
    // sides and 6 px.
    const int text = (int) std::ceil (font.getStringWidthFloat ("-100.0dB")) + 2 * getLeftIndent() + 6;
    return juce::jmax (minimum, text);
}

void DecibelField::beginEditing (juce::Component* from)
{
    returnFocusTo = from;
    grabKeyboardFocus();
}

void DecibelField::focusGained (FocusChangeType cause)
{
    // The bare number is set before the base class takes focus, and then everything is selected
    // for overtyping.
    if (read != nullptr)
        setText (juce::String (read(), 1), false);
    TextEditor::focusGained (cause);
    selectAll();
}

bool DecibelField::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey)
    {
        // The Escape flag is read by commit, which runs from focusLost once finish moves the focus
        // away.
        escapePressed = key == juce::KeyPress::escapeKey;
        finish();
        return true;
    }
    return TextEditor::keyPressed (key);
}

// Leaves the field: back to the control the edit came from, or nowhere.
void DecibelField::finish()
{
    // Focus goes back to the originating control only if it still exists and is showing. Either
    // path makes this field lose focus, which commits.
    if (auto* back = returnFocusTo.getComponent(); back != nullptr && back->isShowing())
        back->grabKeyboardFocus();
    else
        giveAwayKeyboardFocus();
}

void DecibelField::focusLost (FocusChangeType cause)
{
    // The return target is cleared first, so a later focus loss cannot send the focus to a stale
    // control.
    returnFocusTo = nullptr;
    commit();
    TextEditor::focusLost (cause);
}

void DecibelField::commit()
{
    // std::exchange reads the Escape flag and resets it in one step. Escape, or having no writer,
    // discards the typed text and shows the current value again.
    if (std::exchange (escapePressed, false) || write == nullptr)
    {
        refresh();
        return;
    }
    // parse returns an empty optional for refused text. The value then stays as it was, the
    // outline flashes, and refresh replaces the text with the current value.
    if (const auto v = TypedValueParser::parse (getText(), rules))
    {
        flash.stop();
        write ((float) *v);
    }
    else
        flash.start();
    refresh();
}

void DecibelField::paintOverChildren (juce::Graphics& g)
{
    TextEditor::paintOverChildren (g);
    // The refusal flash is drawn over the editor's own children.
    flash.paint (g);
}

void DecibelField::insertTextAtCaret (const juce::String& text)
{
    // Typed and pasted text both pass through TypedValueParser::withPlainMinus before insertion.
    TextEditor::insertTextAtCaret (TypedValueParser::withPlainMinus (text));
}
