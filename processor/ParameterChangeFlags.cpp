// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/ParameterChangeFlags.h"

#include <algorithm>

// A negative count becomes zero, leaving no flags, so mark() ignores every index; each flag starts
// cleared.
ParameterChangeFlags::ParameterChangeFlags (int numParameters)
    : count (std::max (0, numParameters)), flags (new std::atomic<bool>[(size_t) count])
{
    for (int i = 0; i < count; ++i)
        flags[(size_t) i].store (false, std::memory_order_relaxed);
}
