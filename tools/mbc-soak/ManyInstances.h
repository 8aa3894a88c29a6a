// Many instances in one process, all processing: CPU and memory per instance,
// and a check that instances share nothing they should not.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "InstanceSource.h"
#include "SoakOptions.h"

bool runManyInstances (const SoakOptions& options, InstanceSource& source);
