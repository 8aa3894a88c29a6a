// The built .clap as an instance source of the soak.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "InstanceSource.h"

// Null with `error` set when the library cannot be loaded.
std::unique_ptr<InstanceSource> makeClapSource (const juce::String& path, juce::String& error);
