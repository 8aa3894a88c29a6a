// Butterworth, Linkwitz-Riley and allpass sections through the bilinear
// transform, and the six-sample block matrix of a section.
#include "filter_design.h"

#include <cmath>

namespace mbc
{

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Bilinear-transformed pole pair at angle theta: denominator 1 - 2f z^-1 + r z^-2.
struct PolePair
{
    double f, r;
};

PolePair polePair (double t, double theta)
{
    const double e = 1.0 - 2.0 * t * std::cos (theta) + t * t;
    const double f = (1.0 - t * t) / e;
    const double q = 2.0 * t * std::sin (theta) / e;
    return { f, f * f + q * q };
}

} // namespace

bool validFrequency (double w)
{
    return w >= kMinW && w <= kMaxW; // NaN fails both
}

int64_t butterworthSectionCount (int64_t order) { return (order + 1) / 2; }
int64_t allpassSectionCount (int64_t order) { return (order / 2 + 1) / 2; }

int32_t designButterworth (bool highpass, int32_t order, double w, SectionSink sink, void* context)
{
    const double t = std::tan (w / 2.0);
    const int32_t n = order;
    for (int32_t i = 0; i < n / 2; ++i)
    {
        const PolePair p = polePair (t, (n + 2.0 * i + 1.0) * kPi / (2.0 * n));
        // Unity gain at DC (lowpass) or at Nyquist (highpass).
        const double g = highpass ? (1.0 + 2.0 * p.f + p.r) / 4.0 : (1.0 - 2.0 * p.f + p.r) / 4.0;
        const Biquad s { g, highpass ? -2.0 * g : 2.0 * g, g, -2.0 * p.f, p.r };
        if (const int32_t result = sink (context, s))
            return result;
    }
    if (n % 2 != 0)
    {
        const double p = (1.0 - t) / (1.0 + t);
        const double d = highpass ? (1.0 + p) / 2.0 : (1.0 - p) / 2.0;
        const Biquad s { d, highpass ? -d : d, 0.0, -p, 0.0 };
        if (const int32_t result = sink (context, s))
            return result;
    }
    return 0;
}

int32_t designAllpass (int32_t order, double w, SectionSink sink, void* context)
{
    // The poles of the Butterworth filter of half the order: the phase of a
    // Linkwitz-Riley pair of the full order.
    const double t = std::tan (w / 2.0);
    const int32_t m = order / 2;
    for (int32_t i = 0; i < order / 4; ++i)
    {
        const PolePair p = polePair (t, (m + 1.0 + 2.0 * i) * kPi / order);
        const Biquad s { p.r, -2.0 * p.f, 1.0, -2.0 * p.f, p.r };
        if (const int32_t result = sink (context, s))
            return result;
    }
    if (m % 2 != 0)
    {
        const double p = (t - 1.0) / (t + 1.0);
        const Biquad s { p, 1.0, 0.0, p, 0.0 };
        if (const int32_t result = sink (context, s))
            return result;
    }
    return 0;
}

Biquad multiplyFirstOrder (const Biquad& p, const Biquad& q)
{
    return { p.b0 * q.b0, p.b0 * q.b1 + p.b1 * q.b0, p.b1 * q.b1, p.a1 + q.a1, p.a1 * q.a1 };
}

void computeBlockMatrix (const Biquad& s, double matrix[56])
{
    // Column j: response of the recursion to the unit vector on input j of
    // (s1, s2, x0..x5).
    for (int j = 0; j < 8; ++j)
    {
        double s1 = j == 0 ? 1.0 : 0.0;
        double s2 = j == 1 ? 1.0 : 0.0;
        double y[6];
        for (int k = 0; k < 6; ++k)
        {
            const double x = j == k + 2 ? 1.0 : 0.0;
            y[k] = s.b0 * x + s1;
            s1 = s.b1 * x - s.a1 * y[k] + s2;
            s2 = s.b2 * x - s.a2 * y[k];
        }
        if (j < 6)
            for (int k = 0; k < 4; ++k)
                matrix[4 * j + k] = y[k];
        const double tail[4] = { y[4], y[5], s1, s2 };
        for (int k = 0; k < 4; ++k)
            matrix[24 + 4 * j + k] = tail[k];
    }
}

} // namespace mbc
