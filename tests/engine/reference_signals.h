// Signals and reference filters shared by the engine tests: seeded noise and
// the first-order allpass the crossover's bands must sum to, in double.
#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace mbctest
{
inline std::vector<float> noise (size_t n, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    std::vector<float> v (n);
    for (auto& s : v)
        s = d (rng);
    return v;
}

// (p + z^-1) / (1 + p z^-1) with p = (tan(w/2) - 1) / (tan(w/2) + 1), in double.
template <typename Sample>
std::vector<double> firstOrderAllpass (const std::vector<Sample>& x, double w)
{
    const double t = std::tan (w / 2.0);
    const double p = (t - 1.0) / (t + 1.0);
    std::vector<double> y (x.size());
    double xPrev = 0.0, yPrev = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        y[i] = p * (double) x[i] + xPrev - p * yPrev;
        xPrev = (double) x[i];
        yPrev = y[i];
    }
    return y;
}
} // namespace mbctest
