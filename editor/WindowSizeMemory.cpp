// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/WindowSizeMemory.h"

namespace
{
    juce::PropertiesFile::Options options()
    {
        juce::PropertiesFile::Options o;
        // The file takes its name from applicationName plus filenameSuffix.
        o.applicationName = "Halvorine MBC Window";
        o.filenameSuffix = ".settings";
       #if JUCE_LINUX || JUCE_BSD
        o.folderName = ".config/Halvorine MBC"; // JUCE would put it straight into the home folder
       #else
        o.folderName = "Halvorine MBC";
       #endif
        o.osxLibrarySubFolder = "Application Support";
        o.millisecondsBeforeSaving = 500; // a drag resizes many times
        return o;
    }
}

WindowSizeMemory::WindowSizeMemory (const juce::File& file)
    : properties (std::make_unique<juce::PropertiesFile> (file, options()))
{
}

WindowSizeMemory::~WindowSizeMemory()
{
    // Writes a change still waiting out the 500 ms delay.
    properties->saveIfNeeded();
}

juce::File WindowSizeMemory::defaultFile()
{
    // Built from the same options as each object, so the default path matches the file used.
    return options().getDefaultFile();
}

std::optional<juce::Point<int>> WindowSizeMemory::load() const
{
    const int w = properties->getIntValue ("editorWidth", 0);
    const int h = properties->getIntValue ("editorHeight", 0);
    // Missing keys read 0, so no saved size or a non-positive one gives nothing.
    if (w <= 0 || h <= 0)
        return std::nullopt;
    return juce::Point<int> (w, h);
}

void WindowSizeMemory::save (juce::Point<int> size)
{
    // Each value marks the file changed; it is written after the delay, not at once.
    properties->setValue ("editorWidth", size.x);
    properties->setValue ("editorHeight", size.y);
}
