// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/StandaloneInputs.h"

#include <algorithm>

namespace StandaloneInputs
{
bool supports (int numInputs, int numOutputs)
{
    // A stereo output accepts 2 to 4 inputs and a mono output 1 to 3.
    return (numOutputs == 1 || numOutputs == 2) && numInputs >= numOutputs && numInputs <= numOutputs + maxKeyChannels;
}

int audioChannels (int numInputs, int numOutputs)
{
    return std::max (0, std::min (numInputs, numOutputs));
}

int keyChannels (int numInputs, int numOutputs)
{
    // With 4 inputs and 2 outputs this gives 2 key channels; with 3 inputs, 1. Excess inputs are
    // capped at 2 and a shortfall gives 0.
    return std::clamp (numInputs - std::max (0, numOutputs), 0, maxKeyChannels);
}
} // namespace StandaloneInputs
