// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/MBCParamManager.h"

#include <algorithm>
#include <array>

// The crossovers in use, lowest first. Host automation can put them in any
// order; the bands always follow them in frequency order, while the
// parameters keep the values the host sent.
inline std::array<float, 3> orderedCrossovers (MBCParamManager& params, int numBands)
{
    std::array<float, 3> hz {};
    for (int k = 0; k < 3; ++k)
        hz[(size_t) k] = params.getCrossover (k);
    const int used = std::clamp (numBands - 1, 0, 3);
    std::sort (hz.begin(), hz.begin() + used);
    return hz;
}
