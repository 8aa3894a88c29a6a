// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/ProgramTable.h"

ProgramTable::ProgramTable()
{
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

    records[(size_t) currentIndex] = capture (params);
    currentIndex = index;
    apply (records[(size_t) index], params);
}

void ProgramTable::load (int index, MBCParamManager& params)
{
    if (index < 0 || index >= numFactoryPrograms)
        return;

    currentIndex = index;
    apply (records[(size_t) index], params);
}

MbcEngineParams ProgramTable::capture (MBCParamManager& params)
{
    MbcEngineParams live {}; // slots 0-3, 7, 40, 41 stay 0
    live.mix = params.getWetMix();
    live.inputGainDb = params.getInputGain();
    live.outputGainDb = params.getOutputGain();
    live.numBands = params.getNumBands();
    for (int k = 0; k < MBC_MAX_CROSSOVERS; ++k)
        live.crossoverHz[k] = params.getCrossover (k);
    for (int b = 0; b < MBC_MAX_BANDS; ++b)
    {
        auto& band = live.bands[b];
        band.thresholdDb = params.getThreshold (b);
        band.ratio = params.getRatio (b);
        band.gainDb = params.getGain (b);
        band.attackMs = params.getAttack (b);
        band.releaseMs = params.getRelease (b);
        band.solo = params.getSolo (b) ? 1 : 0;
        band.bypass = params.getBypass (b) ? 1 : 0;
    }
    return live;
}

void ProgramTable::apply (const MbcEngineParams& next, MBCParamManager& params)
{
    params.setWetMix (next.mix);
    params.setInputGain (next.inputGainDb);
    params.setOutputGain (next.outputGainDb);
    params.setNumBands (next.numBands);
    for (int k = 0; k < MBC_MAX_CROSSOVERS; ++k)
        params.setCrossover (k, next.crossoverHz[k]);
    for (int b = 0; b < MBC_MAX_BANDS; ++b)
    {
        const auto& band = next.bands[b];
        params.setThreshold (b, band.thresholdDb);
        params.setRatio (b, band.ratio);
        params.setGain (b, band.gainDb);
        params.setAttack (b, band.attackMs);
        params.setRelease (b, band.releaseMs);
        params.setSolo (b, band.solo != 0);
        params.setBypass (b, band.bypass != 0);
    }
}
