// The 22 factory programs, each in the engine record's 42-slot layout.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mbc_engine.h"

inline constexpr int numFactoryPrograms = 22;

struct FactoryProgram
{
    const char* name;
    MbcEngineParams record;
};

extern const FactoryProgram factoryPrograms[numFactoryPrograms];
