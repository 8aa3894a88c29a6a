// Coefficient design of the filter cascade's second-order sections, in double.
#pragma once

#include <cstdint>

namespace mbc
{

struct Biquad
{
    double b0, b1, b2, a1, a2;
};

inline bool isFirstOrder (const Biquad& s) { return s.b2 == 0.0 && s.a2 == 0.0; }
inline bool isPureGain (const Biquad& s) { return isFirstOrder (s) && s.b1 == 0.0 && s.a1 == 0.0; }

// Receives each designed section in order; a nonzero result stops the design.
using SectionSink = int32_t (*) (void* context, const Biquad& section);

constexpr double kMinW = 3.1415926535897933e-6;  // pi * 1e-6
constexpr double kMaxW = 3.1415895119971395;     // pi * (1 - 1e-6)

bool validFrequency (double w);

// Sections a design of that order appends (before first-order merging).
int64_t butterworthSectionCount (int64_t order);
int64_t allpassSectionCount (int64_t order);

int32_t designButterworth (bool highpass, int32_t order, double w, SectionSink sink, void* context);
int32_t designAllpass (int32_t order, double w, SectionSink sink, void* context);

// Product of two first-order sections as one second-order section.
Biquad multiplyFirstOrder (const Biquad& p, const Biquad& q);

// Linear map (s1, s2, x0..x5) -> (y0..y5, s1', s2') of six recursion steps,
// laid out as the kernel reads it: six 4-vectors (columns s1, s2, x0..x3 of
// y0..y3), then eight 4-vectors (columns s1, s2, x0..x5 of y4, y5, s1', s2').
void computeBlockMatrix (const Biquad& s, double matrix[56]);

} // namespace mbc
