// The factory programs as a menu shows them: "Default" on its own, then the
// rest grouped by what they are for, each group from light to heavy.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

struct FactoryProgramGroup
{
    const char* name; // empty: the programs stand at the top level
    std::vector<int> programs;
};

const std::vector<FactoryProgramGroup>& factoryProgramGroups();
