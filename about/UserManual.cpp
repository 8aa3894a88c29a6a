// SPDX-License-Identifier: GPL-3.0-or-later
#include "about/UserManual.h"

juce::File UserManual::find (const juce::File& binary)
{
    auto folder = binary.getParentDirectory();

    // Checks the binary's own folder, then each parent in turn, six folders in all, and stops
    // early at the filesystem root; the first folder holding fileName wins.
    for (int level = 0; level <= 5; ++level)
    {
        auto candidate = folder.getChildFile (fileName);

        if (candidate.existsAsFile())
            return candidate;

        if (folder.isRoot())
            break;

        folder = folder.getParentDirectory();
    }

    // An application installed as PREFIX/bin/NAME keeps it in PREFIX/share/doc.
    auto shared = binary.getParentDirectory().getSiblingFile ("share").getChildFile (docFolder).getChildFile (fileName);
    return shared.existsAsFile() ? shared : juce::File();
}

juce::URL UserManual::url()
{
    auto manual = find (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    // An empty File is find's "not found" result, and it maps to an empty URL.
    return manual == juce::File() ? juce::URL() : juce::URL (manual);
}
