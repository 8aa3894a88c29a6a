// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/FactoryProgramGroups.h"

const std::vector<FactoryProgramGroup>& factoryProgramGroups()
{
    // Built once on first call; the lists hold indices into factoryPrograms, and each of the 22
    // programs, 0 to 21, appears exactly once.
    static const std::vector<FactoryProgramGroup> groups {
        { "", { 0 } },
        { "Master Bus Compression", { 5, 1, 7, 6, 9, 8, 3 } },
        { "Master Bus Limiter", { 2, 10, 11 } },
        { "Handheld Speakers", { 12, 4 } },
        { "Music Bus", { 13, 16, 14, 15, 17 } },
        { "Dialogue", { 18, 21, 20, 19 } },
    };
    return groups;
}
