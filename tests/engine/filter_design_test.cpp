// Filter design: every designed cascade's response against the analog
// prototypes mapped through the bilinear transform, and the block matrix
// against a direct run of the recursion.
#include "mbc_engine.h"
#include "engine/src/filter_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{

using cd = std::complex<double>;
// Each designed cascade's complex response is compared with its closed-form prototype, evaluated
// at the analog point that the bilinear transform sends the digital frequency to. The Butterworth
// cutoff and DC gain are also checked on their own. The block matrix is checked against six steps
// of the transposed direct-form recursion. For one Kind, the function design builds the filter and
// the function analytic gives its expected response, so both sides describe the same filter.
constexpr double kPi = 3.14159265358979323846;

// Owns one engine filter for a scope: it is created by mbcFilterCreate with a null argument and
// destroyed through the filter's own destroy hook.
struct FilterPtr
{
    MbcFilter* f = mbcFilterCreate (nullptr);
    ~FilterPtr() { f->destroy (f); }
    MbcFilter* operator->() const { return f; }
};

// Normalised analog Butterworth denominator D(s) = prod (s - p_k).
cd butterworthDenominator (int n, cd s)
{
    cd d = 1.0;
    // Pole k sits at angle pi (2k + n + 1) / 2n, all in the left half plane; for n = 1 the angle
    // is pi, so D(s) = s + 1.
    for (int k = 0; k < n; ++k)
        d *= s - std::polar (1.0, kPi * (2.0 * k + n + 1.0) / (2.0 * n));
    return d;
}

// The analog variable that the bilinear transform with cutoff w maps
// z^-1 = e^(jx) to: s = (1 - z^-1) / ((1 + z^-1) tan(w/2)).
cd analogPoint (double w, double x)
{
    const cd zInv = std::polar (1.0, x);
    return (1.0 - zInv) / ((1.0 + zInv) * std::tan (w / 2.0));
}

enum class Kind { butterworthLow, butterworthHigh, lrLow, lrHigh, allpass };

cd analytic (Kind kind, int order, double w, double x)
{
    const cd s = analogPoint (w, x);
    switch (kind)
    {
        case Kind::butterworthLow: return 1.0 / butterworthDenominator (order, s);
        // The highpass prototype is the lowpass one with s replaced by 1/s.
        case Kind::butterworthHigh: return 1.0 / butterworthDenominator (order, 1.0 / s);
        // A Linkwitz-Riley filter is the half-order Butterworth squared: order 4 is (1/B2)^2.
        case Kind::lrLow: return std::pow (1.0 / butterworthDenominator (order / 2, s), 2);
        case Kind::lrHigh:
        {
            const cd h = std::pow (1.0 / butterworthDenominator (order / 2, 1.0 / s), 2);
            // When the half order is odd (orders 2 and 6), the prototype is negated before the
            // comparison.
            return (order / 2) % 2 != 0 ? -h : h;
        }
        // The half-order D(-s)/D(s) has unit magnitude on the frequency axis.
        case Kind::allpass: return butterworthDenominator (order / 2, -s) / butterworthDenominator (order / 2, s);
    }
    return 0.0;
}

int32_t design (MbcFilter* f, Kind kind, int order, double w)
{
    switch (kind)
    {
        case Kind::butterworthLow: return f->addButterworthLowpass (f, order, w);
        case Kind::butterworthHigh: return f->addButterworthHighpass (f, order, w);
        case Kind::lrLow: return f->addLinkwitzRileyLowpass (f, order, w);
        case Kind::lrHigh: return f->addLinkwitzRileyHighpass (f, order, w);
        case Kind::allpass: return f->addAllpass (f, order, w);
    }
    // -99 is never MBC_OK, so the assertion on the result fails.
    return -99;
}

TEST (FilterDesign, ResponsesMatchTheBilinearTransformedPrototypes)
{
    const Kind kinds[] = { Kind::butterworthLow, Kind::butterworthHigh, Kind::lrLow, Kind::lrHigh, Kind::allpass };
    // Cutoffs in radians per sample, from almost DC to just under pi; the test frequencies include
    // a negative one.
    const double ws[] = { 3.2e-6, 4.6e-4, 0.02, 0.7, 2.0, 3.14 };
    const double xs[] = { 1e-5, 3e-4, 0.013, 0.2, 1.0, 2.5, 3.1, -0.7 };
    for (Kind kind : kinds)
        for (int order = 1; order <= 8; ++order)
        {
            // Linkwitz-Riley and allpass designs are tried only at even orders.
            const bool even = kind == Kind::lrLow || kind == Kind::lrHigh || kind == Kind::allpass;
            if (even && order % 2 != 0)
                continue;
            for (double w : ws)
            {
                FilterPtr f;
                ASSERT_EQ (design (f.f, kind, order, w), MBC_OK);
                // At the lowest frequency 1 + a1 + a2 is ~(w/2)^2 = 3e-12: double
                // rounding of the coefficients alone then costs ~1e-5 relative;
                // deep stopbands near DC cancel to ~1e-6 in the evaluation itself.
                const double relative = w < 1e-5 ? 1e-4 : 1e-5;
                for (double x : xs)
                {
                    SCOPED_TRACE (testing::Message() << "kind " << int (kind) << " order " << order << " w " << w << " x " << x);
                    double re = 0.0, im = 0.0;
                    ASSERT_EQ (f->getResponse (f.f, x, &re, &im), MBC_OK);
                    // The 1e-10 absolute floor in the bound lets deep-stopband values near zero
                    // pass.
                    const cd expected = analytic (kind, order, w, x);
                    // Magnitude and phase at once: the complex difference.
                    EXPECT_LE (std::abs (cd (re, im) - expected), relative * std::abs (expected) + 1e-10)
                        << "got " << cd (re, im) << " expected " << expected;
                }
            }
        }
}

TEST (FilterDesign, ButterworthMinus3dBAtTheCutoff)
{
    for (int order = 1; order <= 6; ++order)
    {
        FilterPtr low, high;
        ASSERT_EQ (low->addButterworthLowpass (low.f, order, 0.3), MBC_OK);
        ASSERT_EQ (high->addButterworthHighpass (high.f, order, 0.3), MBC_OK);
        double re, im;
        ASSERT_EQ (low->getResponse (low.f, 0.3, &re, &im), MBC_OK);
        // At x = w the analog point is s = -j, where |D|^2 = 2 for every order, so the power is 10
        // log10(1/2) = -3.0103 dB.
        EXPECT_NEAR (10.0 * std::log10 (re * re + im * im), -3.0103, 1e-4);
        ASSERT_EQ (high->getResponse (high.f, 0.3, &re, &im), MBC_OK);
        EXPECT_NEAR (10.0 * std::log10 (re * re + im * im), -3.0103, 1e-4);
        ASSERT_EQ (low->getResponse (low.f, 0.0, &re, &im), MBC_OK);
        // At DC, z^-1 = 1 maps to s = 0, where D(0) = 1 and the gain is exactly 1.
        EXPECT_NEAR (re, 1.0, 1e-12);
    }
}

TEST (FilterDesign, BlockMatrixIsSixStepsOfTheRecursion)
{
    const mbc::Biquad sections[] = {
        { 0.2, -0.3, 0.1, -1.6, 0.7 },
        { 1.0, 0.0, 0.0, 0.0, 0.0 },
        { 0.5, 0.5, 0.0, -0.999, 0.0 },
    };
    const double in[8] = { 0.3, -0.2, 1.0, -0.5, 0.25, 0.75, -1.0, 0.125 }; // s1, s2, x0..x5
    for (const auto& c : sections)
    {
        // The first 24 values are a 4x6 column-major matrix that gives y0..y3 from s1, s2 and
        // x0..x3. The next 32 are a 4x8 matrix that gives y4, y5 and the final s1, s2 from all
        // eight inputs.
        double m[56];
        mbc::computeBlockMatrix (c, m);
        double s1 = in[0], s2 = in[1], y[6];
        for (int k = 0; k < 6; ++k)
        {
            const double x = in[k + 2];
            // Transposed direct form II: the output comes first, then both states are updated from
            // it.
            y[k] = c.b0 * x + s1;
            s1 = c.b1 * x - c.a1 * y[k] + s2;
            s2 = c.b2 * x - c.a2 * y[k];
        }
        for (int r = 0; r < 4; ++r)
        {
            double v = 0.0;
            for (int j = 0; j < 6; ++j)
                v += m[4 * j + r] * in[j];
            EXPECT_NEAR (v, y[r], 1e-12);
        }
        const double tail[4] = { y[4], y[5], s1, s2 };
        for (int r = 0; r < 4; ++r)
        {
            double v = 0.0;
            for (int j = 0; j < 8; ++j)
                v += m[24 + 4 * j + r] * in[j];
            EXPECT_NEAR (v, tail[r], 1e-12);
        }
    }
}

} // namespace
