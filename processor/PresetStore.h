// The user's presets: one file per preset in the user's data folder
// ($XDG_DATA_HOME/halvorine-mbc/presets, by default
// ~/.local/share/halvorine-mbc/presets), each holding the state blob a host
// gets, so `mbc-render --state FILE` renders it. Knows nothing of the window.
// Message thread (or any one non-audio thread at a time).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mbc_engine.h"

#include <juce_core/juce_core.h>

#include <vector>

class PresetStore
{
public:
    static constexpr const char* extension = ".mbcpreset";
    static constexpr int maxNameLength = 64;

    explicit PresetStore (juce::File folder = defaultFolder());

    static juce::File defaultFolder();
    const juce::File& folder() const noexcept { return dir; }

    struct Entry
    {
        juce::String name;
        juce::File file;
        bool readable = false; // false: damaged, empty or not a state of this plug-in
    };
    // Every "*.mbcpreset" file, by name (case-insensitive); other and hidden files are skipped.
    std::vector<Entry> list() const;

    // Empty when `name` can be a preset's file name, otherwise why not.
    static juce::String checkName (const juce::String& name);

    juce::Result read (const juce::String& name, MbcEngineParams& settings) const;
    // Writes a hidden temporary file first and renames it over the target, so
    // a crash leaves the old preset or the new one, never half of one.
    juce::Result save (const juce::String& name, const MbcEngineParams& settings, bool replaceExisting);
    juce::Result rename (const juce::String& from, const juce::String& to);
    juce::Result remove (const juce::String& name);

    bool exists (const juce::String& name) const { return fileFor (name).existsAsFile(); }
    juce::File fileFor (const juce::String& name) const { return dir.getChildFile (name + extension); }

private:
    juce::File dir;
};
