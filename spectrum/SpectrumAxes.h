// The axes of the spectrum view, shared by the panel, the grid, the drawer
// and (in GLSL) the shaders.
// Horizontal: f(u) = 10 + 5000 u^2 + 14990 u^4 Hz over u in [0, 1] (10 Hz at
// the left edge, 20 kHz at the right). Vertical: linear amplitude a maps to
// v = ln(a / 20) / ln(0.0001), 0 at the top (+26 dB) and 1 at the bottom (-54 dB).
//
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>

namespace SpectrumAxes
{
    // Normalised position u (0 left, 1 right) to Hz.
    inline double XToFrequency (double u)
    {
        const auto u2 = u * u;
        return 10.0 + 5000.0 * u2 + 14990.0 * u2 * u2;
    }

    // Hz to normalised position. Below 10 Hz the inverse has no real value
    // (the curve starts there), so anything lower sits at the left edge.
    inline double FrequencyToX (double hz)
    {
        const auto f = std::max (hz, 10.0);
        return std::sqrt ((std::sqrt (5000.0 * 5000.0 - 4.0 * 14990.0 * (10.0 - f)) - 5000.0) / (2.0 * 14990.0));
    }

    // Linear amplitude to v: 0 at the top of the view, 1 at the bottom.
    inline double AmplitudeToV (double amplitude)
    {
        return std::log (amplitude / 20.0) / std::log (0.0001);
    }
}
