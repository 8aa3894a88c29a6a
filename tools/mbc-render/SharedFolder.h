// Output and plot folders that several renders may create at the same moment.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// Shards on a cluster start together and create the same folder (and its
// parents): one that another process made a moment ago is as good as one made
// here, so only a folder that still is not there counts as a failure.
inline bool ensureSharedFolder (const juce::File& dir)
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        if (dir.isDirectory() || dir.createDirectory().wasOk())
            return true;
        // A parent made by another process between our check and our mkdir
        // fails this attempt; the next one finds it.
        if (dir.exists())
            return dir.isDirectory();
    }
    return dir.isDirectory();
}
