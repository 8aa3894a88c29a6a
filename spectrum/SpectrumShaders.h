// The three programs of the spectrum display, as sources (compiled in from
// resources/shaders) and as ready-made bundles with their attribute, uniform
// and texture lists and vertices. Legacy dialect of OpenGL 2.1 without a
// version line: the context is created without a version request.
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "spectrum/ShaderBundle.h"

namespace SpectrumShaders
{
    struct Sources
    {
        juce::String vertex, fragment;
    };

    Sources envelope(); // band response curve
    Sources spectrum(); // one layer of the spectrum history
    Sources grid();     // the textured grid

    // "envelope": attributes frequency, edgeSign; uniforms bandGains,
    // bandCrossovers, sampleRate, height, band0Color..band3Color and the 18
    // coefficients biquad<s>_<b|a><k>; 3150 vertices, 10 Hz to 24 kHz in
    // 1575 geometric steps, lower edge (+1) then upper edge (-1).
    std::unique_ptr<ShaderBundle> makeEnvelope();
    // "spectrum": attributes frequency, amplitude; uniform age; 4096 vertices (k/2, 1e-6).
    // One history layer drawn as a strip: the drawing the drawer's folded
    // history reproduces, kept as the reference it is tested against.
    std::unique_ptr<ShaderBundle> makeSpectrumLayer();
    // "grid": attributes x, y; uniform uvScale (1, 1); texture spectrum_grid; the four view corners.
    std::unique_ptr<ShaderBundle> makeGrid (const juce::Image& placeholder);
    // "history": the grid's vertex stage (attributes x, y; uniform uvScale),
    // texture spectrum_grid (the folded spectrum history, empty until the
    // first fold) and uniform fill: (0, 0, 0, 0) draws the history itself,
    // (r, g, b, 1) that colour brightened by it; the four view corners.
    std::unique_ptr<ShaderBundle> makeHistory();

    constexpr int envelopeVertices = 3150;
    constexpr int spectrumVertices = 4096;
}
