// The soak: instances on audio threads, a conductor on the message thread.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "InstanceSource.h"
#include "SoakOptions.h"

// Runs for options.seconds, prints what it did and a one-line verdict; true
// when no check failed.
bool runSoak (const SoakOptions& options, std::vector<std::unique_ptr<InstanceSource>>& sources);
