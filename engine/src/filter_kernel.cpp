// Block-matrix kernel of the filter cascade. Sections are taken in groups of
// up to four whose states stay in registers; within a group each six-sample
// chunk runs through every section in double before it is stored as float.
#include "filter_kernel.h"

namespace mbc
{

namespace
{

#define MBC_INLINE inline __attribute__ ((always_inline))

typedef double V4 __attribute__ ((vector_size (32), aligned (8), may_alias));
typedef double V2 __attribute__ ((vector_size (16), aligned (8), may_alias));

// Below about -500 dB a state is flushed to zero at the end of a call, so a
// decaying tail never reaches subnormal numbers (no FTZ needed).
constexpr double kFlushBelow = 1.0e-25;

MBC_INLINE double flushTiny (double s)
{
    return (s < kFlushBelow && s > -kFlushBelow) ? 0.0 : s;
}

MBC_INLINE void recursionStep (const MbcFilterSection& c, double& s1, double& s2, double& x)
{
    const double y = c.b0 * x + s1;
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    x = y;
}

// One six-sample step of section `sec` on (s1, s2, x0..x5), in place: four-wide
// vectors where the processor has them, pairs of two-wide (SSE2) otherwise,
// since compilers split four-wide doubles into slow lane shuffles there.
template <bool Wide>
MBC_INLINE void matrixStep (const MbcFilterSection& sec, double& s1, double& s2,
                            double& x0, double& x1, double& x2, double& x3, double& x4, double& x5)
{
    if constexpr (Wide)
    {
        const V4* m = reinterpret_cast<const V4*> (sec.matrix);
        const V4 lo = (m[0] * s1 + m[1] * s2) + (m[2] * x0 + m[3] * x1) + (m[4] * x2 + m[5] * x3);
        const V4 hi = ((m[6] * s1 + m[7] * s2) + (m[8] * x0 + m[9] * x1))
                    + ((m[10] * x2 + m[11] * x3) + (m[12] * x4 + m[13] * x5));
        x0 = lo[0], x1 = lo[1], x2 = lo[2], x3 = lo[3];
        x4 = hi[0], x5 = hi[1], s1 = hi[2], s2 = hi[3];
    }
    else
    {
        // Column j of the y0..y3 group is m[2j] (y0, y1) and m[2j + 1] (y2, y3);
        // column j of the tail group is m[12 + 2j] and m[13 + 2j].
        const V2* m = reinterpret_cast<const V2*> (sec.matrix);
        const V2 y01 = (m[0] * s1 + m[2] * s2) + (m[4] * x0 + m[6] * x1);
        const V2 y23 = (m[1] * s1 + m[3] * s2) + (m[5] * x0 + m[7] * x1) + (m[9] * x2 + m[11] * x3);
        const V2 y45 = ((m[12] * s1 + m[14] * s2) + (m[16] * x0 + m[18] * x1))
                     + ((m[20] * x2 + m[22] * x3) + (m[24] * x4 + m[26] * x5));
        const V2 st = ((m[13] * s1 + m[15] * s2) + (m[17] * x0 + m[19] * x1))
                    + ((m[21] * x2 + m[23] * x3) + (m[25] * x4 + m[27] * x5));
        x0 = y01[0], x1 = y01[1], x2 = y23[0], x3 = y23[1];
        x4 = y45[0], x5 = y45[1], s1 = st[0], s2 = st[1];
    }
}

template <bool Wide, int S>
MBC_INLINE void runGroup (MbcFilterSection* sec, float* buffer, int32_t n)
{
    double s1[S], s2[S];
    for (int k = 0; k < S; ++k)
    {
        s1[k] = sec[k].s1;
        s2[k] = sec[k].s2;
    }

    int32_t i = 0;
    for (; i + 6 <= n; i += 6)
    {
        double x0 = buffer[i], x1 = buffer[i + 1], x2 = buffer[i + 2];
        double x3 = buffer[i + 3], x4 = buffer[i + 4], x5 = buffer[i + 5];
        for (int k = 0; k < S; ++k)
            matrixStep<Wide> (sec[k], s1[k], s2[k], x0, x1, x2, x3, x4, x5);
        buffer[i] = static_cast<float> (x0);
        buffer[i + 1] = static_cast<float> (x1);
        buffer[i + 2] = static_cast<float> (x2);
        buffer[i + 3] = static_cast<float> (x3);
        buffer[i + 4] = static_cast<float> (x4);
        buffer[i + 5] = static_cast<float> (x5);
    }

    for (; i < n; ++i)
    {
        double x = buffer[i];
        for (int k = 0; k < S; ++k)
            recursionStep (sec[k], s1[k], s2[k], x);
        buffer[i] = static_cast<float> (x);
    }

    for (int k = 0; k < S; ++k)
    {
        sec[k].s1 = flushTiny (s1[k]);
        sec[k].s2 = flushTiny (s2[k]);
    }
}

template <bool Wide>
MBC_INLINE void runAll (MbcFilterSection* sections, int32_t count, float* buffer, int32_t n)
{
    for (int32_t k = 0; k < count; k += 4)
    {
        switch (count - k)
        {
            case 1: runGroup<Wide, 1> (sections + k, buffer, n); break;
            case 2: runGroup<Wide, 2> (sections + k, buffer, n); break;
            case 3: runGroup<Wide, 3> (sections + k, buffer, n); break;
            default: runGroup<Wide, 4> (sections + k, buffer, n); break;
        }
    }
}

void runBaseline (MbcFilterSection* sections, int32_t count, float* buffer, int32_t n)
{
    runAll<false> (sections, count, buffer, n);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__ ((target ("avx2,fma"))) void runAvx2Fma (MbcFilterSection* sections, int32_t count, float* buffer, int32_t n)
{
    runAll<true> (sections, count, buffer, n);
}

bool hasAvx2Fma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}
#endif

} // namespace

CascadeKernel blockKernel (KernelVariant variant)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2Fma = hasAvx2Fma();
    if (variant != KernelVariant::baseline && avx2Fma)
        return runAvx2Fma;
#endif
    if (variant == KernelVariant::avx2Fma)
        return nullptr;
    return runBaseline;
}

void runRecursion (MbcFilterSection* sections, int32_t count, float* buffer, int32_t n)
{
    for (int32_t k = 0; k < count; ++k)
    {
        MbcFilterSection& c = sections[k];
        double s1 = c.s1, s2 = c.s2;
        for (int32_t i = 0; i < n; ++i)
        {
            double x = buffer[i];
            recursionStep (c, s1, s2, x);
            buffer[i] = static_cast<float> (x);
        }
        c.s1 = flushTiny (s1);
        c.s2 = flushTiny (s2);
    }
}

} // namespace mbc
