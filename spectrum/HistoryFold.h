// The spectrum history folded into one picture. The history layers tile each
// column of the view (a layer spans from the highest level of all newer
// layers up to its own), so every pixel is brightened by at most one layer.
// Instead of rasterising 40 strips of 4096 vertices per frame, the fold
// finds, per pixel centre, the layer that covers it exactly as those strips
// would (linear between neighbouring bins in view coordinates) and stores
// that layer's brightening; the drawer then multiplies the view by it with
// one textured quad.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "spectrum/ShaderBundle.h"

#include <juce_core/juce_core.h>

#include <vector>

class HistoryFold
{
public:
    using Layer = std::vector<ShaderBundle::Vertex>;

    // Folds `count` layers, newest first: even vertices (frequency in Hz,
    // level) are a layer's top edge, odd ones its bottom edge; alphas[i] is
    // layer i's opacity (0 for layers not drawn). The picture is w x h pixels,
    // with its bottom row first (OpenGL's order).
    void fold (int w, int h, const Layer* const* newestFirst, const float* alphas, int count);

    // One byte per pixel: the brightening a of the pixel (0 .. 255 for 0 .. 1),
    // which multiplies what lies beneath by 1 + a when blended with
    // (destination colour, one).
    const std::vector<juce::uint8>& getPixels() const { return pixels; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    // Per column, the rows from the bottom up to the highest one its layers
    // reach: above it the picture is 0 and brightens nothing.
    const std::vector<int>& getColumnRows() const { return columnRows; }

private:
    std::vector<juce::uint8> pixels;
    std::vector<int> columnRows;
    int width = 0, height = 0;
    std::vector<double> binX;         // view x (-1 .. +1) of each bin
    std::vector<float> lower, upper;  // view y of each layer's top at the two bins around a column
};
