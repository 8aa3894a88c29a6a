// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/SpectrumKeys.h"

#include "spectrum/MBCSpectrumPanel.h"

#include <cmath>

// Without a parameter manager every key is declined, which matters because bandKey dereferences it
// unchecked. A key from any of the three crossover handles is handled there, whether or not it is
// used. Only the view itself gets the band keys, so keys from other children fall through as
// unused.
bool SpectrumKeys::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (panel.getParamManager() == nullptr)
        return false;
    for (int i = 0; i < 3; ++i)
        if (origin == &panel.getCrossoverDragger (i))
            return crossoverKey (i, key);
    return origin == &panel && bandKey (key);
}

bool SpectrumKeys::crossoverKey (int i, const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const bool fine = key.getModifiers().isShiftDown();
    // Each step multiplies the frequency by 2^octaves. For example, Right at 1000 Hz gives
    // 2^(1/12) ≈ 1.0595, so about 1059.5 Hz; with Shift it gives 2^(1/48) ≈ 1.0145, so about
    // 1014.5 Hz. Page Up doubles the frequency and Page Down halves it.
    double octaves = 0.0;
    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey) octaves = fine ? 1.0 / 48 : 1.0 / 12;
    else if (code == juce::KeyPress::leftKey || code == juce::KeyPress::downKey) octaves = fine ? -1.0 / 48 : -1.0 / 12;
    else if (code == juce::KeyPress::pageUpKey) octaves = 1.0;
    else if (code == juce::KeyPress::pageDownKey) octaves = -1.0;
    else if (code == juce::KeyPress::homeKey)
    {
        panel.moveCrossover (i, MBCSpectrumPanel::defaultCrossovers[i]);
        return true;
    }
    else if (code == juce::KeyPress::returnKey || code == juce::KeyPress::F2Key)
    {
        panel.openFrequencyField (i, true);
        return true;
    }
    else
        return false;

    // The start value is read from the parameter manager, so repeated presses compound from the
    // stored value rather than from the handle's drawn position.
    const float hz = panel.getParamManager()->getCrossover (i);
    panel.moveCrossover (i, (float) (hz * std::pow (2.0, octaves)));
    return true;
}

bool SpectrumKeys::bandKey (const juce::KeyPress& key)
{
    auto& pm = *panel.getParamManager();
    const int n = pm.getNumBands();
    // The selection is clamped to the current band count. For example, a selection of 3 left over
    // after dropping to 2 bands acts on band 1.
    const int band = juce::jlimit (0, n - 1, panel.getDrawer().getSelectedBand());
    const int code = key.getKeyCode();
    // The character is lower-cased so S and s, or B and b, act alike.
    const auto c = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        // At either end the clamp keeps the same band, so Right on the last band re-sends its own
        // selection.
        const int next = juce::jlimit (0, n - 1, band + (code == juce::KeyPress::rightKey ? 1 : -1));
        // Selection is not changed here but announced, for example as "SelectBand2", to the
        // panel's action listeners.
        panel.sendActionMessage ("SelectBand" + juce::String (next));
    }
    else if (c == 's') pm.setSolo (band, ! pm.getSolo (band));
    else if (c == 'b') pm.setBypass (band, ! pm.getBypass (band));
    else if (code == juce::KeyPress::insertKey || c == '+') panel.addBandAt (-1.0f);
    else if (code == juce::KeyPress::deleteKey || c == '-') panel.removeHighestBand();
    else
        return false;
    return true;
}
