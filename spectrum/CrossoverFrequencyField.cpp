// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/CrossoverFrequencyField.h"

#include "spectrum/CrossoverLimits.h"

namespace
{
// Typed text is accepted only as hertz within the same 10 Hz .. 18 kHz bounds that CrossoverLimits
// uses.
const TypedValueParser::Field hertz { TypedValueParser::Unit::hertz, CrossoverLimits::lowestHz, CrossoverLimits::highestHz };
}

CrossoverFrequencyField::CrossoverFrequencyField()
{
    setName ("mCrossoverField");
    setMultiLine (false);
    setReturnKeyStartsNewLine (false);
    // This caps the field at 16 characters.
    setInputRestrictions (16);
    setJustification (juce::Justification::centred);
    setSelectAllWhenFocused (true);
    setColour (backgroundColourId, juce::Colour (0xff1d3466));
    setColour (textColourId, juce::Colours::white);
    setColour (outlineColourId, juce::Colours::white);
    setColour (focusedOutlineColourId, juce::Colours::white);
    setVisible (false);
}

void CrossoverFrequencyField::open (int i, float hz, juce::Rectangle<int> area, juce::Component* back)
{
    index = i;
    returnFocusTo = back;
    // Stopping the flash means a refusal left over from the last edit does not show on the newly
    // opened field.
    flash.stop();
    setBounds (area);
    // The field shows whole hertz, so 1234.6 Hz opens as "1235".
    setText (juce::String ((int) std::round (hz)), false);
    setVisible (true);
    toFront (false);
    grabKeyboardFocus();
    selectAll();
}

bool CrossoverFrequencyField::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    if (key == juce::KeyPress::returnKey)
    {
        // When the parser refuses the text, the field stays open with the text selected, so the
        // next keystroke replaces it.
        if (const auto v = TypedValueParser::parse (getText(), hertz))
        {
            if (onCommit != nullptr)
                onCommit (index, (float) *v);
            close();
        }
        else
        {
            flash.start();
            selectAll();
        }
        return true;
    }
    return TextEditor::keyPressed (key);
}

void CrossoverFrequencyField::focusLost (FocusChangeType cause)
{
    TextEditor::focusLost (cause);
    // Losing focus, as from a click elsewhere, closes the field without committing.
    close();
}

void CrossoverFrequencyField::close()
{
    // Moving focus back or hiding the field can call focusLost, which calls close again. The flag
    // makes that nested call return at once.
    if (std::exchange (closing, true))
        return;
    // The pointer is cleared before focus moves, so a nested call cannot send focus back a second
    // time.
    auto back = returnFocusTo;
    returnFocusTo = nullptr;
    if (back != nullptr && back->isShowing())
        back->grabKeyboardFocus();
    setVisible (false);
    // After closing, getIndex reports -1 until the next open.
    index = -1;
    closing = false;
}

void CrossoverFrequencyField::insertTextAtCaret (const juce::String& text)
{
    TextEditor::insertTextAtCaret (TypedValueParser::withPlainMinus (text));
}

void CrossoverFrequencyField::paintOverChildren (juce::Graphics& g)
{
    TextEditor::paintOverChildren (g);
    flash.paint (g);
}
