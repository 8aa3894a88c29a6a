// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/HistoryFold.h"

#include "spectrum/SpectrumAxes.h"

#include <algorithm>
#include <cmath>

namespace
{
    // View y (-1 bottom, +1 top) of a level, as the layer strips place it.
    float levelToY (float amplitude)
    {
        return (float) (1.0 - 2.0 * SpectrumAxes::AmplitudeToV (std::abs ((double) amplitude)));
    }
}

void HistoryFold::fold (int w, int h, const Layer* const* newestFirst, const float* alphas, int count)
{
    width = juce::jmax (0, w);
    height = juce::jmax (0, h);
    pixels.assign ((size_t) width * (size_t) height, 0);
    columnRows.assign ((size_t) width, 0);
    if (count <= 0 || width == 0 || height == 0)
        return;

    const auto& newest = *newestFirst[0];
    const int bins = (int) newest.size() / 2;
    binX.resize ((size_t) bins);
    for (int b = 0; b < bins; ++b)
        binX[(size_t) b] = 2.0 * SpectrumAxes::FrequencyToX (newest[(size_t) (2 * b)].first) - 1.0;

    lower.resize ((size_t) count);
    upper.resize ((size_t) count);
    int loaded = -1; // the bin whose right neighbour `upper` holds
    auto loadTops = [&] (std::vector<float>& into, int b) {
        for (int i = 0; i < count; ++i)
            into[(size_t) i] = levelToY ((*newestFirst[i])[(size_t) (2 * b)].second);
    };

    int b = 0;
    for (int col = 0; col < w; ++col)
    {
        // The strip segment between bins b and b + 1 that holds this pixel centre.
        const double x = (2.0 * col + 1.0) / w - 1.0;
        if (x < binX[0])
            continue;
        while (b + 1 < bins && binX[(size_t) b + 1] <= x)
            ++b;
        if (b + 1 >= bins)
            break;

        if (loaded != b)
        {
            if (loaded >= 0 && loaded == b - 1)
                lower.swap (upper);
            else
                loadTops (lower, b);
            loadTops (upper, b + 1);
            loaded = b;
        }
        const float t = (float) ((x - binX[(size_t) b]) / (binX[(size_t) b + 1] - binX[(size_t) b]));
        auto top = [&] (int i) { return lower[(size_t) i] + t * (upper[(size_t) i] - lower[(size_t) i]); };
        const float bottom = levelToY (newest[(size_t) (2 * b + 1)].second)
                             + t * (levelToY (newest[(size_t) (2 * b + 3)].second) - levelToY (newest[(size_t) (2 * b + 1)].second));

        // Upwards from the bottom row: each layer covers up to its top.
        int i = 0;
        float layerTop = top (0);
        for (int row = 0; row < h; ++row)
        {
            const float y = (2.0f * (float) row + 1.0f) / (float) h - 1.0f;
            if (y < bottom)
                continue;
            while (y > layerTop && ++i < count)
                layerTop = top (i);
            if (i >= count)
                break;
            const float heightAbove = 0.5f * (1.0f + y); // 1 at the top of the view, 0 at the bottom
            const float a = juce::jlimit (0.0f, 1.0f, alphas[i] * (heightAbove + 0.1f));
            pixels[(size_t) row * (size_t) w + (size_t) col] = (juce::uint8) juce::roundToInt (a * 255.0f);
            columnRows[(size_t) col] = row + 1;
        }
    }
}
