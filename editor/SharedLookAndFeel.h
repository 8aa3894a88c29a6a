// The one MBCLookAndFeel of the process: created by the first editor panel,
// deleted with the last. Creation and deletion are guarded by a spin lock
// because a host may open or close editor windows from more than one place.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class MBCLookAndFeel;

namespace SharedLookAndFeel
{
    // Counts one more user and returns the instance (creating it for the first).
    MBCLookAndFeel* acquire();
    // Counts one user less; the last one deletes the instance (after making
    // sure JUCE no longer uses it as the default look and feel).
    void release();
    // Current number of users (tests).
    int users();
}
