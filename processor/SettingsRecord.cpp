// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/SettingsRecord.h"

#include "processor/ParameterLayout.h"

#include <cmath>

namespace SettingsRecord
{
namespace
{
constexpr int numGlobals = 7; // mix, input, output, bands, three crossovers
// This ties the seven globals plus the per-band block to `numSettings`, so changing the band count
// or per-band settings without it stops the build.
static_assert (numGlobals + ParamID::maxBands * ParamID::perBand == numSettings);
} // namespace

// Indices outside 0..34 give an empty ID rather than a null pointer.
const char* id (int i)
{
    switch (i)
    {
        case 0: return ParamID::wetMix;
        case 1: return ParamID::inputGain;
        case 2: return ParamID::outputGain;
        case 3: return ParamID::numBands;
        // Indices 4..6 map to crossovers 0..2.
        case 4: case 5: case 6: return ParamID::crossover[i - 4];
        default: break;
    }
    // Past the switch, `i < numGlobals` can only be a negative index.
    if (i < numGlobals || i >= numSettings)
        return "";
    const int k = i - numGlobals;
    // With seven settings per band, index 15 gives k = 8, that is band 1, slot 1 (ratio).
    return ParamID::band[k / ParamID::perBand][k % ParamID::perBand];
}

// Booleans come back as exactly 0 or 1 and the band count as a float. Indices out of range give 0.
float get (const MbcEngineParams& r, int i)
{
    switch (i)
    {
        case 0: return r.mix;
        case 1: return r.inputGainDb;
        case 2: return r.outputGainDb;
        case 3: return (float) r.numBands;
        case 4: case 5: case 6: return r.crossoverHz[i - 4];
        default: break;
    }
    if (i < numGlobals || i >= numSettings)
        return 0.0f;
    const int k = i - numGlobals;
    const auto& band = r.bands[k / ParamID::perBand];
    switch (k % ParamID::perBand)
    {
        case ParamID::threshold: return band.thresholdDb;
        case ParamID::ratio: return band.ratio;
        case ParamID::gain: return band.gainDb;
        case ParamID::attack: return band.attackMs;
        case ParamID::release: return band.releaseMs;
        case ParamID::solo: return band.solo != 0 ? 1.0f : 0.0f;
        // Bypass is the last per-band slot, so the default case stands for it.
        default: return band.bypass != 0 ? 1.0f : 0.0f;
    }
}

void set (MbcEngineParams& r, int i, float v)
{
    switch (i)
    {
        case 0: r.mix = v; return;
        case 1: r.inputGainDb = v; return;
        case 2: r.outputGainDb = v; return;
        // The band count is rounded, not truncated: 2.6 becomes 3 and 2.4 becomes 2.
        case 3: r.numBands = (int32_t) std::lround (v); return;
        case 4: case 5: case 6: r.crossoverHz[i - 4] = v; return;
        default: break;
    }
    if (i < numGlobals || i >= numSettings)
        return;
    const int k = i - numGlobals;
    auto& band = r.bands[k / ParamID::perBand];
    switch (k % ParamID::perBand)
    {
        case ParamID::threshold: band.thresholdDb = v; return;
        case ParamID::ratio: band.ratio = v; return;
        case ParamID::gain: band.gainDb = v; return;
        case ParamID::attack: band.attackMs = v; return;
        case ParamID::release: band.releaseMs = v; return;
        // Booleans are split at 0.5, so 0.49 clears the flag and 0.5 sets it.
        case ParamID::solo: band.solo = v >= 0.5f ? 1 : 0; return;
        default: band.bypass = v >= 0.5f ? 1 : 0; return;
    }
}

MbcEngineParams read (MBCParamManager& params)
{
    // The record is zero-initialised, so its fields that are not settings stay 0.
    MbcEngineParams live {};
    live.mix = params.getWetMix();
    live.inputGainDb = params.getInputGain();
    live.outputGainDb = params.getOutputGain();
    live.numBands = params.getNumBands();
    // All crossovers and bands up to the maximum are read, not just those the current band count
    // uses, so inactive bands round-trip too.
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

void apply (MBCParamManager& params, const MbcEngineParams& r)
{
    // The setters run in the order the IDs are numbered, globals first. The band count is
    // therefore set before the crossovers and bands.
    params.setWetMix (r.mix);
    params.setInputGain (r.inputGainDb);
    params.setOutputGain (r.outputGainDb);
    params.setNumBands (r.numBands);
    for (int k = 0; k < MBC_MAX_CROSSOVERS; ++k)
        params.setCrossover (k, r.crossoverHz[k]);
    for (int b = 0; b < MBC_MAX_BANDS; ++b)
    {
        const auto& band = r.bands[b];
        params.setThreshold (b, band.thresholdDb);
        params.setRatio (b, band.ratio);
        params.setGain (b, band.gainDb);
        params.setAttack (b, band.attackMs);
        params.setRelease (b, band.releaseMs);
        params.setSolo (b, band.solo != 0);
        params.setBypass (b, band.bypass != 0);
    }
}

bool same (const MbcEngineParams& a, const MbcEngineParams& b)
{
    // The parameters snap to 0.01 steps in float: a value and its snapped copy
    // differ by a few ulps (under 0.002 at 18 kHz), two steps by about 0.01.
    constexpr float tolerance = 0.004f;
    // Comparing through `get` means solo and bypass compare as 0/1 and the band count as a float,
    // under the same tolerance as the rest.
    for (int i = 0; i < numSettings; ++i)
        if (! (std::abs (get (a, i) - get (b, i)) <= tolerance))
            return false;
    return true;
}
} // namespace SettingsRecord
