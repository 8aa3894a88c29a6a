// The theme: the embedded JSON document with every colour, font and size of
// the editor, plus the size-dependent override sets. One shared state for the
// whole process (message thread only, no lock): every open editor reads the
// same effective theme, so a layout pass in one window switches them all.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>
#include <json/value.h>

namespace Theme
{
    // Parses the embedded document, makes it the base theme and clears the
    // override set. Writes "Error from reader: ..." to stderr and throws
    // std::runtime_error carrying the reader's text if it does not parse.
    void reload();
    // The same from other text (tests, tools).
    void reloadFrom (const juce::String& document);

    // "", "narrow_overrides", "short_overrides" or "narrow_short_overrides"
    // for a panel of that size (strict comparisons with the cutoffs).
    juce::String overrideNameFor (float width, float height);
    // True when the name differs from the current one (the effective theme
    // was rebuilt); false when nothing changed.
    bool selectOverrides (const juce::String& name);
    juce::String currentOverrides();

    // Readers on the effective theme. An absent key (or a value of the wrong
    // type) reads as null: number 0, colour opaque black, font with an empty
    // typeface name, empty style and height 0.1.
    const Json::Value& raw (const char* key);
    const Json::Value& raw (const char* key, const char* subKey);
    float number (const char* key);
    float number (const char* key, const char* subKey);
    juce::Colour colour (const char* key);
    juce::Colour colour (const char* key, const char* subKey);
    juce::Font font (const char* key);
    juce::Font font (const char* key, const char* subKey);
    // "band_colors"[band][key].
    juce::Colour bandColour (int band, const char* key);

    // Conversions of one value, as the readers apply them.
    float toNumber (const Json::Value&);
    juce::Colour toColour (const Json::Value&);
    juce::Font toFont (const Json::Value&);
}
