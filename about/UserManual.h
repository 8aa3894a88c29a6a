// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// The user's manual is a local HTML page installed beside the plug-ins
// (scripts/install-plugins.sh) and beside the build's artefacts.
namespace UserManual
{
    inline const juce::String fileName { "Halvorine MBC Manual.html" };
    inline const juce::String docFolder { "doc/halvorine-mbc" };

    // Searches the folder of the plug-in binary and up to five folders above it
    // (a VST3 binary sits four levels inside the folder that holds the bundle),
    // then, for an application in PREFIX/bin, PREFIX/share/doc/halvorine-mbc.
    juce::File find (const juce::File& binary);

    // The manual beside this plug-in, or an empty URL when it is not installed.
    juce::URL url();
}
