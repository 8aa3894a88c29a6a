// The crossover bank's frequency response computed on the CPU in double
// precision from the sections a bank reports: an independent reference for
// what the display draws and what the audio does.
#pragma once

#include <mbc_engine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace mbctest
{
// sum over bands of 10^(gainsDb[b]/20) H_b(e^jw) at `hz` (all gains 0 dB when gainsDb is null).
inline std::complex<double> crossoverSum (int numBands, const float* crossoversHz, const double* gainsDb, double hz, double fs)
{
    constexpr double twoPi = 6.283185307179586;
    MbcCrossover* x = mbcCrossoverCreate (nullptr);
    MbcCrossoverParams p {};
    p.numBands = numBands;
    p.maxBlock = 64;
    for (int k = 0; k < numBands - 1; ++k)
        p.w[k] = (float) (twoPi * crossoversHz[k] / fs);
    EXPECT_EQ (x->setParameters (x, &p), 0);

    const auto zInv = std::polar (1.0, -twoPi * hz / fs);
    std::complex<double> sum;
    for (int b = 0; b < numBands; ++b)
    {
        double num[12], den[12];
        int32_t count = 12;
        EXPECT_EQ (x->getSections (x, b, num, den, &count), 0);
        std::complex<double> h = 1.0;
        for (int s = 0; s < count / 3; ++s)
            h *= (num[3 * s] + zInv * (num[3 * s + 1] + zInv * num[3 * s + 2]))
               / (den[3 * s] + zInv * (den[3 * s + 1] + zInv * den[3 * s + 2]));
        sum += (gainsDb != nullptr ? std::pow (10.0, gainsDb[b] / 20.0) : 1.0) * h;
    }
    x->destroy (x);
    return sum;
}
} // namespace mbctest
