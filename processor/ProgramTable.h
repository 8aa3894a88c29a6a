// The host's program list: 22 slots filled from the factory table. Where a
// host shows them as editable programs they are memory slots that take back
// the live settings when the host switches away; where they are presets (LV2)
// each choice brings the stored values. Not part of the saved state.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/FactoryPrograms.h"
#include "processor/MBCParamManager.h"

#include <array>

class ProgramTable
{
public:
    ProgramTable();

    int size() const noexcept { return numFactoryPrograms; }
    int current() const noexcept { return currentIndex; }
    // Empty for an index outside 0..21.
    juce::String name (int index) const;
    // A copy of the stored record; zero-filled outside 0..21.
    MbcEngineParams record (int index) const;

    // Writes the live settings back into the current slot, then applies slot
    // `index` through the manager's notifying setters. Does nothing for the
    // current index or one outside 0..21. Message or host thread, not audio.
    void switchTo (int index, MBCParamManager& params);

    // Applies slot `index` and makes it current, without writing anything back
    // and also when it is current already: choosing a preset always brings its
    // stored values. Does nothing for an index outside 0..21. Not audio thread.
    void load (int index, MBCParamManager& params);

private:
    std::array<MbcEngineParams, numFactoryPrograms> records;
    int currentIndex = 0;
};
