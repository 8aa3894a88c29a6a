// Filter cascade cost in ns per sample, 64-sample blocks (the engine's chunk):
//   block/avx2, block/sse2  the engine's double block-matrix kernels
//   recursion               the plain double per-sample recursion of the same sections
//   float-block             the same block-matrix scheme in single precision
//                           (what double precision costs; it does not sum flat)
#include "mbc_engine.h"
#include "engine/src/filter_kernel.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

// Every case processes exactly this many samples per iteration, and report divides by it.
constexpr int kBlock = 64;

// 1: one Linkwitz-Riley order-2 section; 2: plus a first-order allpass (a
// crossover root's branch); 4: an order-4 Linkwitz-Riley pair of sections and
// two allpasses.
MbcFilter* makeCascade (int sections)
{
    MbcFilter* f = mbcFilterCreate (nullptr);
    switch (sections)
    {
        case 1: f->addLinkwitzRileyLowpass (f, 2, 0.01); break;
        case 2:
            f->addLinkwitzRileyLowpass (f, 2, 0.01);
            f->addAllpass (f, 2, 0.1);
            break;
        // Any argument other than 1 or 2, including the registered 4, builds this largest cascade.
        default:
            f->addLinkwitzRileyLowpass (f, 4, 0.01);
            f->addAllpass (f, 4, 0.1);
            f->addAllpass (f, 2, 0.5);
            break;
    }
    return f;
}

std::vector<float> noiseBlock()
{
    // The fixed seed gives every case and every run the same 64 input samples.
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v (kBlock);
    for (auto& x : v)
        x = d (rng);
    return v;
}

void report (benchmark::State& state)
{
    // As an iteration-invariant rate the counter is 64 × iterations ÷ time, samples per second;
    // kInvert turns it into seconds per sample.
    state.counters["per_sample"] = benchmark::Counter (
        static_cast<double> (kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename Run>
void runBlocks (benchmark::State& state, Run run)
{
    MbcFilter* f = makeCascade (static_cast<int> (state.range (0)));
    const std::vector<float> input = noiseBlock();
    std::vector<float> buffer = input;
    for (auto _ : state)
    {
        // Re-seed with noise now and then so the state neither grows nor dies out.
        buffer = input;
        // The filter is never reset between iterations, so each section's state carries over from
        // one block to the next.
        run (f, buffer.data());
        // These make the filtered samples count as read and written, so the kernel call cannot be
        // optimised away.
        benchmark::DoNotOptimize (buffer.data());
        benchmark::ClobberMemory();
    }
    report (state);
    f->destroy (f);
}

void kernelCase (benchmark::State& state, mbc::KernelVariant variant)
{
    const mbc::CascadeKernel kernel = mbc::blockKernel (variant);
    // A null kernel means this processor lacks the variant; the case is reported as skipped rather
    // than timed.
    if (kernel == nullptr)
    {
        state.SkipWithError ("not supported by this processor");
        return;
    }
    runBlocks (state, [kernel] (MbcFilter* f, float* x) { kernel (f->sections, f->count, x, kBlock); });
}

void BM_CascadeBlockAvx2 (benchmark::State& state) { kernelCase (state, mbc::KernelVariant::avx2Fma); }
void BM_CascadeBlockSse2 (benchmark::State& state) { kernelCase (state, mbc::KernelVariant::baseline); }

void BM_CascadeRecursion (benchmark::State& state)
{
    runBlocks (state, [] (MbcFilter* f, float* x) { mbc::runRecursion (f->sections, f->count, x, kBlock); });
}

// ---- single-precision block matrices, the same scheme as the engine's kernel

typedef float V4f __attribute__ ((vector_size (16), aligned (4), may_alias));

// Holds the coefficients and two state values of one section, plus the 56-entry matrix that
// floatGroup reads as fourteen four-float columns.
struct FloatSection
{
    float b0, b1, b2, a1, a2, s1, s2;
    float matrix[56];
};

template <int S>
inline __attribute__ ((always_inline)) void floatGroup (FloatSection* sec, float* buffer, int n)
{
    // The group's state lives in locals for the whole buffer and is written back to the sections
    // at the end.
    float s1[S], s2[S];
    for (int k = 0; k < S; ++k)
    {
        s1[k] = sec[k].s1;
        s2[k] = sec[k].s2;
    }
    int i = 0;
    // Six samples per step: lo (outputs 0–3) uses only s1, s2 and x0–x3, while hi gives outputs 4
    // and 5 and the new s1, s2 from all six inputs.
    for (; i + 6 <= n; i += 6)
    {
        float x0 = buffer[i], x1 = buffer[i + 1], x2 = buffer[i + 2];
        float x3 = buffer[i + 3], x4 = buffer[i + 4], x5 = buffer[i + 5];
        for (int k = 0; k < S; ++k)
        {
            const V4f* m = reinterpret_cast<const V4f*> (sec[k].matrix);
            const V4f lo = (m[0] * s1[k] + m[1] * s2[k]) + (m[2] * x0 + m[3] * x1) + (m[4] * x2 + m[5] * x3);
            const V4f hi = ((m[6] * s1[k] + m[7] * s2[k]) + (m[8] * x0 + m[9] * x1))
                         + ((m[10] * x2 + m[11] * x3) + (m[12] * x4 + m[13] * x5));
            // One section's outputs become the next section's inputs, so the group runs in series
            // within each six-sample chunk.
            x0 = lo[0], x1 = lo[1], x2 = lo[2], x3 = lo[3], x4 = hi[0], x5 = hi[1];
            s1[k] = hi[2];
            s2[k] = hi[3];
        }
        buffer[i] = x0, buffer[i + 1] = x1, buffer[i + 2] = x2;
        buffer[i + 3] = x3, buffer[i + 4] = x4, buffer[i + 5] = x5;
    }
    // Leftover samples run through the per-sample recursion; with n = 64 that is 10 chunks of 6
    // and then 4 samples.
    for (; i < n; ++i)
    {
        float x = buffer[i];
        for (int k = 0; k < S; ++k)
        {
            const FloatSection& c = sec[k];
            const float y = c.b0 * x + s1[k];
            s1[k] = c.b1 * x - c.a1 * y + s2[k];
            s2[k] = c.b2 * x - c.a2 * y;
            x = y;
        }
        buffer[i] = x;
    }
    for (int k = 0; k < S; ++k)
    {
        sec[k].s1 = s1[k];
        sec[k].s2 = s2[k];
    }
}

inline __attribute__ ((always_inline)) void floatAll (FloatSection* sec, int count, float* buffer, int n)
{
    // Works through sections in groups of up to four, each group filtering the whole buffer before
    // the next; a count of 6 runs floatGroup<4> and then floatGroup<2>.
    for (int k = 0; k < count; k += 4)
        switch (count - k)
        {
            case 1: floatGroup<1> (sec + k, buffer, n); break;
            case 2: floatGroup<2> (sec + k, buffer, n); break;
            case 3: floatGroup<3> (sec + k, buffer, n); break;
            default: floatGroup<4> (sec + k, buffer, n); break;
        }
}

void floatSse2 (FloatSection* sec, int count, float* buffer, int n) { floatAll (sec, count, buffer, n); }
// The target attribute lets the inlined body use AVX2 and FMA instructions, while floatSse2 keeps
// the default target.
__attribute__ ((target ("avx2,fma"))) void floatAvx2 (FloatSection* sec, int count, float* buffer, int n)
{
    floatAll (sec, count, buffer, n);
}

void floatCase (benchmark::State& state, bool avx2)
{
    // AVX2 support is read from the engine's kernel lookup, which returns null when the processor
    // lacks it.
    if (avx2 && mbc::blockKernel (mbc::KernelVariant::avx2Fma) == nullptr)
    {
        state.SkipWithError ("not supported by this processor");
        return;
    }
    MbcFilter* f = makeCascade (static_cast<int> (state.range (0)));
    std::vector<FloatSection> sections (static_cast<size_t> (f->count));
    for (int32_t k = 0; k < f->count; ++k)
    {
        const MbcFilterSection& s = f->sections[k];
        // State starts at zero and the coefficients are narrowed from double; the braces zero the
        // matrix before the loop copies it in.
        sections[k] = { float (s.b0), float (s.b1), float (s.b2), float (s.a1), float (s.a2), 0.0f, 0.0f, {} };
        for (int j = 0; j < 56; ++j)
            sections[k].matrix[j] = static_cast<float> (s.matrix[j]);
    }
    // The count is saved before the engine filter is destroyed, since the timed loop uses only the
    // float copies.
    const int count = f->count;
    f->destroy (f);
    const std::vector<float> input = noiseBlock();
    std::vector<float> buffer = input;
    for (auto _ : state)
    {
        buffer = input;
        (avx2 ? floatAvx2 : floatSse2) (sections.data(), count, buffer.data(), kBlock);
        benchmark::DoNotOptimize (buffer.data());
        benchmark::ClobberMemory();
    }
    report (state);
}

void BM_CascadeFloatBlockAvx2 (benchmark::State& state) { floatCase (state, true); }
void BM_CascadeFloatBlockSse2 (benchmark::State& state) { floatCase (state, false); }

} // namespace

// Each case runs with cascade sizes 1, 2 and 4, which reach makeCascade through state.range(0).
BENCHMARK (BM_CascadeBlockAvx2)->Arg (1)->Arg (2)->Arg (4);
BENCHMARK (BM_CascadeBlockSse2)->Arg (1)->Arg (2)->Arg (4);
BENCHMARK (BM_CascadeRecursion)->Arg (1)->Arg (2)->Arg (4);
BENCHMARK (BM_CascadeFloatBlockAvx2)->Arg (1)->Arg (2)->Arg (4);
BENCHMARK (BM_CascadeFloatBlockSse2)->Arg (1)->Arg (2)->Arg (4);
