// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/MeterScaleLabels.h"

#include <algorithm>
#include <cmath>

namespace MeterScaleLabels
{
std::vector<int> labelled (int bottom, int top, int step, float textHeight, const std::function<float (int)>& rowOf)
{
    step = std::max (1, step);
    std::vector<int> marks;
    for (int v = bottom; v <= top; v += step)
        marks.push_back (v);
    if (marks.empty())
        return {};

    // By importance: 0 dB, the two ends, then the marks whose distance from
    // 0 dB is the largest power-of-two multiple of the step, so that thinning
    // leaves an even spread.
    const auto rank = [&] (int v) {
        if (v == 0)
            return 100;
        if (v == marks.front() || v == marks.back())
            return 99;
        int k = std::abs (v / step), zeros = 0;
        while (k > 0 && k % 2 == 0)
        {
            k /= 2;
            ++zeros;
        }
        return zeros;
    };
    std::vector<int> order = marks;
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) {
        return rank (a) != rank (b) ? rank (a) > rank (b) : std::abs (a) < std::abs (b);
    });

    constexpr float gap = 2.0f; // rows between two numbers
    std::vector<int> kept;
    for (int v : order)
    {
        const float row = rowOf (v);
        const bool clear = std::none_of (kept.begin(), kept.end(), [&] (int k) {
            return std::abs (rowOf (k) - row) < textHeight + gap;
        });
        if (clear)
            kept.push_back (v);
    }
    std::sort (kept.begin(), kept.end());
    return kept;
}
} // namespace MeterScaleLabels
