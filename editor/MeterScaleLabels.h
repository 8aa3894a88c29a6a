// Which marks of the gain meters' dB scale get a number: all of them where the
// meters are tall, fewer where they are short, so that no two numbers overlap.
// 0 dB and the ends are labelled first, then every other mark outwards.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <vector>

namespace MeterScaleLabels
{
// Marks run from `bottom` to `top` dB every `step` dB; `rowOf` gives a mark's
// centre row in pixels. A number is `textHeight` rows tall.
std::vector<int> labelled (int bottom, int top, int step, float textHeight, const std::function<float (int)>& rowOf);
} // namespace MeterScaleLabels
