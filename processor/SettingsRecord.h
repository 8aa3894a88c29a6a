// One complete set of the 35 settings, held in the engine record's layout
// (the factory programs' layout too), and the one table that maps each
// setting to its parameter ID. Used for program switching, undo steps, the
// A/B slots and preset files.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/MBCParamManager.h"

#include "mbc_engine.h"

namespace SettingsRecord
{
inline constexpr int numSettings = 35;

// Setting i (0..34) in the order the settings are applied: wet mix, input
// gain, output gain, band count, crossovers 1-3, then per band threshold,
// ratio, gain, attack, release, solo, bypass.
const char* id (int i);
float get (const MbcEngineParams& record, int i);
// Booleans and the band count are stored as integers (non-zero / rounded).
void set (MbcEngineParams& record, int i, float plain);

// The live settings through the manager's getters; the slots that are not
// settings stay 0.
MbcEngineParams read (MBCParamManager& params);
// Through the manager's notifying setters, in the order above.
void apply (MBCParamManager& params, const MbcEngineParams& record);
// True when all 35 settings are equal, as far as the parameters' 0.01 steps tell.
bool same (const MbcEngineParams& a, const MbcEngineParams& b);
} // namespace SettingsRecord
