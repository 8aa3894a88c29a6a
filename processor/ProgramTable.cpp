// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/ProgramTable.h"

#include "processor/SettingsRecord.h"

ProgramTable::ProgramTable()
{
    // Each slot starts as a copy of its factory record. Later edits change only these copies,
    // never the factory table.
    for (size_t i = 0; i < records.size(); ++i)
        records[i] = factoryPrograms[i].record;
}

juce::String ProgramTable::name (int index) const
{
    if (index < 0 || index >= numFactoryPrograms)
        return {};
    // Plain ASCII, one byte per character.
    return juce::String (juce::CharPointer_ASCII (factoryPrograms[index].name));
}

MbcEngineParams ProgramTable::record (int index) const
{
    if (index < 0 || index >= numFactoryPrograms)
        return MbcEngineParams {};
    return records[(size_t) index];
}

void ProgramTable::switchTo (int index, MBCParamManager& params)
{
    if (index == currentIndex || index < 0 || index >= numFactoryPrograms)
        return;

    // The live settings are stored into the outgoing slot before `currentIndex` moves. In the
    // other order they would land in the new slot instead.
    records[(size_t) currentIndex] = SettingsRecord::read (params); // slots 0-3, 7, 40, 41 stay 0
    currentIndex = index;
    SettingsRecord::apply (params, records[(size_t) index]);
}

void ProgramTable::load (int index, MBCParamManager& params)
{
    if (index < 0 || index >= numFactoryPrograms)
        return;

    // `currentIndex` is set even when it already equals `index`, unlike `switchTo`, and the
    // current slot is never written back.
    currentIndex = index;
    SettingsRecord::apply (params, records[(size_t) index]);
}
