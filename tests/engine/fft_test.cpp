// FFT against a direct DFT in double precision, round trips, table growth and
// the refused cases.
#include "mbc_engine.h"
#include "reference_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
using mbctest::noise;
using Complex = std::complex<double>;

// Owns one FFT context for a test; the destructor tears it down through the context's own
// operation table, and the null check keeps a failed creation from crashing at scope exit.
struct Context
{
    MbcFftContext* c = mbcFftContextCreate();
    ~Context()
    {
        if (c != nullptr)
            c->ops->destroy (c);
    }
};

struct Transform
{
    MbcFft* f;
    // Asks the context for an object from the FFT module slot; `f` is null when creation is
    // refused, so tests check it before using the object.
    explicit Transform (MbcFftContext* c) : f (c->ops->createObject (c, MBC_FFT_MODULE_INDEX)) {}
    ~Transform()
    {
        if (f != nullptr)
            f->ops->destroyTransform (f);
    }
    // Packs the mode flag (0 complex, 1 real) and the point count into one config record and
    // returns the engine's status code unchanged.
    int32_t configure (int32_t isReal, int32_t size)
    {
        const MbcFftConfig config { isReal, size };
        return f->ops->configure (f, &config);
    }
};

// Reference DFT in double, O(n²), unscaled in both directions: sign -1 gives the forward transform
// and +1 the inverse, matching the engine's `forward` and `inverse`.
std::vector<Complex> directDft (const std::vector<Complex>& x, double sign)
{
    const size_t n = x.size();
    std::vector<Complex> out (n);
    for (size_t k = 0; k < n; ++k)
    {
        Complex sum = 0;
        for (size_t j = 0; j < n; ++j)
            sum += x[j] * std::polar (1.0, sign * 2.0 * M_PI * (double) ((j * k) % n) / (double) n);
        out[k] = sum;
    }
    return out;
}

// Float error of an N-point radix-2 transform of values within [-1, 1].
double tolerance (int32_t n) { return 2e-6 * std::sqrt ((double) n) * std::log2 (2.0 * n) + 1e-6; }

// Includes the degenerate sizes 1 and 2 alongside larger powers of two, so the smallest
// butterflies and a multi-stage transform are both compared with the reference.
const int32_t sizes[] = { 1, 2, 4, 8, 16, 32, 64, 256, 4096 };
} // namespace

TEST (Fft, ComplexForwardAndInverseMatchDirectDft)
{
    Context ctx;
    Transform t (ctx.c);
    ASSERT_NE (t.f, nullptr);
    for (int32_t n : sizes)
    {
        SCOPED_TRACE (n);
        ASSERT_EQ (t.configure (0, n), MBC_OK);
        // Seeding with n gives each size its own signal; the 2n floats are read as n interleaved
        // (real, imaginary) pairs, the layout both the engine and `x` use.
        const auto in = noise (2 * (size_t) n, (unsigned) n);
        std::vector<Complex> x (n);
        for (int32_t i = 0; i < n; ++i)
            x[i] = Complex (in[2 * i], in[2 * i + 1]);

        for (double sign : { -1.0, 1.0 })
        {
            const auto expected = directDft (x, sign);
            // The 99 fill makes any bin the transform leaves unwritten fail the comparison.
            std::vector<float> out (2 * (size_t) n, 99.0f);
            const int32_t r = sign < 0 ? t.f->ops->forward (t.f, in.data(), out.data())
                                       : t.f->ops->inverse (t.f, in.data(), out.data());
            ASSERT_EQ (r, MBC_OK);
            for (int32_t k = 0; k < n; ++k)
            {
                EXPECT_NEAR (out[2 * k], expected[k].real(), tolerance (n)) << "bin " << k << " sign " << sign;
                EXPECT_NEAR (out[2 * k + 1], expected[k].imag(), tolerance (n)) << "bin " << k << " sign " << sign;
            }
        }
    }
}

// In the packed real layout bins 0 and n/2 are real for real input, so out[0] holds the DC value
// and out[1] the Nyquist value; bins 1 to n/2-1 follow as (re, im) pairs. For n = 8: out = {X0,
// X4, re X1, im X1, re X2, im X2, re X3, im X3}.
TEST (Fft, RealForwardMatchesDirectDftInPackedLayout)
{
    Context ctx;
    Transform t (ctx.c);
    for (int32_t n : sizes)
    {
        // With n = 1 the DC and Nyquist bins coincide and the two-float header does not exist.
        if (n == 1)
            continue; // the packed layout needs two bins
        SCOPED_TRACE (n);
        ASSERT_EQ (t.configure (1, n), MBC_OK);
        const auto in = noise ((size_t) n, 77u + (unsigned) n);
        std::vector<Complex> x (in.begin(), in.end());
        const auto expected = directDft (x, -1.0);
        std::vector<float> out ((size_t) n, 99.0f);
        ASSERT_EQ (t.f->ops->forward (t.f, in.data(), out.data()), MBC_OK);

        EXPECT_NEAR (out[0], expected[0].real(), tolerance (n));
        EXPECT_NEAR (out[1], expected[n / 2].real(), tolerance (n));
        for (int32_t k = 1; k < n / 2; ++k)
        {
            EXPECT_NEAR (out[2 * k], expected[k].real(), tolerance (n)) << "bin " << k;
            EXPECT_NEAR (out[2 * k + 1], expected[k].imag(), tolerance (n)) << "bin " << k;
        }
    }
}

TEST (Fft, RealConstantAndSineGiveTheirBins)
{
    Context ctx;
    Transform t (ctx.c);
    ASSERT_EQ (t.configure (1, 4096), MBC_OK);
    std::vector<float> in (4096, 1.0f), out (4096);
    ASSERT_EQ (t.f->ops->forward (t.f, in.data(), out.data()), MBC_OK);
    // A constant of 1 over 4096 samples puts the whole sum, 4096, in DC; every other float, out[1]
    // (Nyquist) included, must be near zero.
    EXPECT_FLOAT_EQ (out[0], 4096.0f);
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_NEAR (out[i], 0.0f, 1e-3f) << i;

    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) std::sin (2.0 * M_PI * 8.0 * (double) i / 4096.0);
    ASSERT_EQ (t.f->ops->forward (t.f, in.data(), out.data()), MBC_OK);
    EXPECT_NEAR (std::hypot (out[16], out[17]), 2048.0, 1e-2);
    // Only bins 1 to n/2-1 are stored as pairs, so k stops at 2047.
    for (int k = 1; k < 2048; ++k)
    {
        if (k == 8)
            continue;
        ASSERT_LT (std::hypot (out[2 * k], out[2 * k + 1]), 1e-2) << k;
    }
}

// Both directions are unscaled, so the round trip returns n times the input and dividing by n
// recovers it; 1 << 16 goes past the sizes of the DFT tests, where the direct reference would be
// too slow.
TEST (Fft, ForwardThenInverseGivesNTimesTheInput)
{
    Context ctx;
    Transform t (ctx.c);
    for (int32_t n : { 1, 2, 4, 8, 1024, 1 << 16 })
    {
        SCOPED_TRACE (n);
        ASSERT_EQ (t.configure (0, n), MBC_OK);
        const auto in = noise (2 * (size_t) n, 5u);
        std::vector<float> spectrum (in.size()), back (in.size());
        ASSERT_EQ (t.f->ops->forward (t.f, in.data(), spectrum.data()), MBC_OK);
        ASSERT_EQ (t.f->ops->inverse (t.f, spectrum.data(), back.data()), MBC_OK);
        double worst = 0;
        for (size_t i = 0; i < in.size(); ++i)
            worst = std::max (worst, std::abs (back[i] / (double) n - in[i]));
        EXPECT_LT (worst, 1e-5);
    }
}

TEST (Fft, SizesOutsidePowersOfTwoUpTo2To20AreRefusedAndChangeNothing)
{
    Context ctx;
    Transform t (ctx.c);
    ASSERT_EQ (t.configure (0, 8), MBC_OK);
    // Zero, negatives, non-powers of two, anything above 2^20 and INT32_MIN are refused, and after
    // each refusal the stored size is still the 8 from the last successful call.
    for (int32_t n : { 0, -8, 3, 6, 1000, (1 << 20) + 1, 1 << 21, INT32_MIN })
    {
        EXPECT_EQ (t.configure (0, n), MBC_ERR_INVALID) << n;
        EXPECT_EQ (t.f->config.size, 8);
    }
    // Both limits, 1 and 2^20, are accepted in real and complex mode.
    EXPECT_EQ (t.configure (1, 1), MBC_OK);
    EXPECT_EQ (t.configure (0, 1), MBC_OK);
    EXPECT_EQ (t.configure (1, 1 << 20), MBC_OK);
    EXPECT_EQ (t.configure (0, 1 << 20), MBC_OK);
}

TEST (Fft, NullArgumentsAndRealInverse)
{
    Context ctx;
    Transform t (ctx.c);
    std::vector<float> in (128, 1.0f), out (128, 7.0f);
    // Passes the object's own config, so only the null object can cause the error.
    EXPECT_EQ (t.f->ops->configure (nullptr, &t.f->config), MBC_ERR_NULL);
    EXPECT_EQ (t.f->ops->configure (t.f, nullptr), MBC_ERR_NULL);
    EXPECT_EQ (t.f->ops->forward (nullptr, in.data(), out.data()), MBC_ERR_NULL);
    EXPECT_EQ (t.f->ops->forward (t.f, nullptr, out.data()), MBC_ERR_NULL);
    EXPECT_EQ (t.f->ops->forward (t.f, in.data(), nullptr), MBC_ERR_NULL);
    EXPECT_EQ (t.f->ops->inverse (t.f, nullptr, out.data()), MBC_ERR_NULL);

    ASSERT_EQ (t.configure (1, 64), MBC_OK);
    // The real mode has no inverse here: the call reports MBC_ERR_MODE and the 7.0 sentinel shows
    // no output was written.
    EXPECT_EQ (t.f->ops->inverse (t.f, in.data(), out.data()), MBC_ERR_MODE);
    for (float v : out)
        ASSERT_EQ (v, 7.0f);
}

TEST (Fft, CreateObjectOnlyFromTheRegisteredSlot)
{
    Context ctx;
    ASSERT_NE (ctx.c, nullptr);
    ASSERT_NE (ctx.c->modules[MBC_FFT_MODULE_INDEX], nullptr);
    // Each index tried besides MBC_FFT_MODULE_INDEX, and a null context, gives a null object.
    for (int32_t index : { -1, 0, 1, 3, 4, 5, 100 })
        EXPECT_EQ (ctx.c->ops->createObject (ctx.c, index), nullptr) << index;
    EXPECT_EQ (ctx.c->ops->createObject (nullptr, MBC_FFT_MODULE_INDEX), nullptr);

    Transform t (ctx.c);
    ASSERT_NE (t.f, nullptr);
    // A fresh object starts as a complex 64-point transform.
    EXPECT_EQ (t.f->config.isReal, 0);
    EXPECT_EQ (t.f->config.size, 64);
    // The object's ops pointer is the module's `transform` member, and that table points back to
    // the owning context.
    EXPECT_EQ ((const void*) t.f->ops, (const void*) &ctx.c->modules[MBC_FFT_MODULE_INDEX]->transform);
    EXPECT_EQ (t.f->ops->context, ctx.c);
    // bitReverse (value, size) mirrors log2(size) bits: with 3 bits, 001 becomes 100 = 4; with 4
    // bits, 0110 is its own mirror, 6.
    EXPECT_EQ (ctx.c->modules[MBC_FFT_MODULE_INDEX]->bitReverse (1, 8), 4);
    EXPECT_EQ (ctx.c->modules[MBC_FFT_MODULE_INDEX]->bitReverse (6, 16), 6);
}

namespace
{
struct HookCounter
{
    // Counts only blocks handed out, because a refused request returns before the increment.
    int allocations = 0;
    int releases = 0;
    int failAfter = -1; // allocations allowed before every request fails; -1: never fail
};

void* countingAllocate (void* user, size_t bytes)
{
    auto* h = (HookCounter*) user;
    // With failAfter = allocations + 1, exactly one more request succeeds and every later one
    // fails until failAfter goes back to -1.
    if (h->failAfter >= 0 && h->allocations >= h->failAfter)
        return nullptr;
    ++h->allocations;
    return std::malloc (bytes);
}

void countingRelease (void* user, void* block)
{
    ++((HookCounter*) user)->releases;
    std::free (block);
}
} // namespace

TEST (Fft, TablesOnlyGrowAndAllocationFailureDisablesForward)
{
    HookCounter hooks; // outlives the context, whose destruction still releases through it
    Context ctx;
    // Hooks go in after the context exists, so the context's own blocks came from malloc and are
    // not counted in `allocations`.
    ctx.c->allocate = countingAllocate;
    ctx.c->release = countingRelease;
    ctx.c->userData = &hooks;

    Transform t (ctx.c);
    ASSERT_NE (t.f, nullptr);
    const int afterCreate = hooks.allocations;
    ASSERT_EQ (t.configure (0, 4096), MBC_OK); // the largest tables of both modes up to 4096
    const int afterGrow = hooks.allocations;
    // Growing to 4096 points takes exactly two blocks.
    EXPECT_EQ (afterGrow, afterCreate + 2);
    const int32_t twiddleCapacity = t.f->twiddleCapacity;
    // Every later size up to 4096, in either mode, must reuse those blocks: no new allocation and
    // the same twiddle capacity.
    for (int32_t n : { 64, 4096, 2, 1024 })
    {
        ASSERT_EQ (t.configure (0, n), MBC_OK);
        ASSERT_EQ (t.configure (1, n), MBC_OK);
    }
    EXPECT_EQ (hooks.allocations, afterGrow);
    EXPECT_EQ (t.f->twiddleCapacity, twiddleCapacity);

    // A smaller transform after a larger one still computes correctly from the reused tables.
    ASSERT_EQ (t.configure (0, 8), MBC_OK);
    std::vector<float> in (16, 0.0f), out (16);
    // The complex input at index 1 is floats 2 and 3; its 8-point DFT is X_k = e^(-2πik/8), which
    // the loop checks bin by bin.
    in[2] = 1.0f; // impulse at n = 1
    ASSERT_EQ (t.f->ops->forward (t.f, in.data(), out.data()), MBC_OK);
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_NEAR (out[2 * k], std::cos (-2 * M_PI * k / 8), 1e-6);
        EXPECT_NEAR (out[2 * k + 1], std::sin (-2 * M_PI * k / 8), 1e-6);
    }

    // The next request, the one 8192 points would need, is refused.
    hooks.failAfter = hooks.allocations;
    EXPECT_EQ (t.configure (0, 8192), MBC_ERR_ALLOC);
    EXPECT_EQ (t.f->config.size, 8); // previous record kept
    // After a failed growth, forward keeps returning MBC_ERR_ALLOC, even though size 8 was
    // configured successfully before.
    EXPECT_EQ (t.f->ops->forward (t.f, in.data(), out.data()), MBC_ERR_ALLOC);
    hooks.failAfter = -1;
    ASSERT_EQ (t.configure (0, 8192), MBC_OK);
    std::vector<float> big (2 * 8192, 0.0f), bigOut (2 * 8192);
    // An impulse at sample 0 has a flat spectrum of ones, so any bin, here bin 100, must be
    // exactly 1.
    big[0] = 1.0f;
    ASSERT_EQ (t.f->ops->forward (t.f, big.data(), bigOut.data()), MBC_OK);
    EXPECT_FLOAT_EQ (bigOut[2 * 100], 1.0f);
}

TEST (Fft, EveryAllocationCountIsReleasedAgain)
{
    HookCounter hooks;
    {
        Context ctx;
        ctx.c->allocate = countingAllocate;
        ctx.c->release = countingRelease;
        ctx.c->userData = &hooks;
        // failAt = 0, 1, 2 lets that many requests succeed before refusing the next; createObject
        // must return null for each, and any blocks it already obtained must go back through the
        // hooks for the final balance to hold.
        for (int failAt = 0; failAt < 3; ++failAt)
        {
            hooks.failAfter = hooks.allocations + failAt;
            EXPECT_EQ (ctx.c->ops->createObject (ctx.c, MBC_FFT_MODULE_INDEX), nullptr) << failAt;
        }
        hooks.failAfter = -1;
        Transform t (ctx.c);
        ASSERT_NE (t.f, nullptr);
        ASSERT_EQ (t.configure (0, 1 << 12), MBC_OK);
    }
    // The module and the context's operation pair were obtained with malloc before the hooks were set.
    EXPECT_EQ (hooks.allocations + 2, hooks.releases);
}
