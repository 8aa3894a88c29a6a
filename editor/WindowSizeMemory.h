// The Standalone app's window size, kept between runs in a small settings
// file of its own (not in the plug-in state, so saved sessions and presets
// stay as they are). Plug-in hosts keep window sizes themselves.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>

class WindowSizeMemory
{
public:
    // The default file lies in the user's settings folder; tests pass one of their own.
    explicit WindowSizeMemory (const juce::File& file = defaultFile());
    ~WindowSizeMemory();

    std::optional<juce::Point<int>> load() const;
    void save (juce::Point<int> size); // written shortly after, or when this object goes

    static juce::File defaultFile();

private:
    std::unique_ptr<juce::PropertiesFile> properties;
};
