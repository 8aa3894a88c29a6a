// The few lines printed for each rendered file, and the batch summary.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RenderResult.h"

juce::String formatReport (const RenderResult&);
juce::String formatSkipped (const RenderResult&);
juce::String formatBatchSummary (const std::vector<RenderResult>&, double wallSeconds, int jobs);
