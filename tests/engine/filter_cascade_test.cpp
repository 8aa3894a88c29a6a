// Filter cascade: processing against an independent double recursion (both
// kernels, every length 0..13), Linkwitz-Riley pairs against the allpass,
// section bookkeeping, redesign in place, validation and allocator hooks.
#include "mbc_engine.h"
#include "reference_signals.h"
#include "engine/src/filter_kernel.h"
#include "test_allocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using mbctest::noise;

// Written out in double so the limit cases below are exact multiples of π.
constexpr double kPi = 3.14159265358979323846;

struct FilterPtr
{
    MbcFilter* f;
    // A null allocator is passed straight to mbcFilterCreate.
    explicit FilterPtr (const MbcAllocator* a = nullptr) : f (mbcFilterCreate (a)) {}
    ~FilterPtr() { if (f != nullptr) f->destroy (f); }
    MbcFilter* operator->() const { return f; }
};

// Transposed direct form II in double, written from the section definition.
struct Reference
{
    struct Section
    {
        double b0, b1, b2, a1, a2, s1, s2;
    };
    std::vector<Section> sections;

    explicit Reference (const MbcFilter* f)
    {
        for (int32_t k = 0; k < f->count; ++k)
        {
            const MbcFilterSection& s = f->sections[k];
            sections.push_back ({ s.b0, s.b1, s.b2, s.a1, s.a2, s.s1, s.s2 });
        }
    }
    double step (double x)
    {
        for (auto& s : sections)
        {
            // y uses the old s1; s1 is updated from the old s2 before s2 is overwritten, so the
            // order of these three lines matters. The output of one section is the input of the
            // next.
            const double y = s.b0 * x + s.s1;
            s.s1 = s.b1 * x - s.a1 * y + s.s2;
            s.s2 = s.b2 * x - s.a2 * y;
            x = y;
        }
        return x;
    }
};


TEST (FilterCascade, LinkwitzRileyPairSumsToTheFirstOrderAllpass)
{
    // The frequencies run from near the lower limit π·1e-6 to near π, so both extremes of the
    // design are summed.
    for (double w : { 3.2e-5, 0.001, 0.05, 0.6, 2.9 })
    {
        SCOPED_TRACE (w);
        FilterPtr low, high;
        ASSERT_EQ (low->addLinkwitzRileyLowpass (low.f, 2, w), MBC_OK);
        ASSERT_EQ (high->addLinkwitzRileyHighpass (high.f, 2, w), MBC_OK);
        // An order-2 Linkwitz-Riley design takes exactly one second-order section.
        EXPECT_EQ (low->count, 1);
        EXPECT_EQ (high->count, 1);
        std::vector<float> input = noise (4000, 7);
        input[0] = 1.0f; // an impulse on top of the noise
        std::vector<float> a = input, b = input;
        ASSERT_EQ (low->process (low.f, a.data(), 4000), MBC_OK);
        ASSERT_EQ (high->process (high.f, b.data(), 4000), MBC_OK);
        // The low and high outputs added sample by sample must equal the first-order allpass at
        // the same w, to within 1e-6 over 4000 samples.
        const std::vector<double> expected = mbctest::firstOrderAllpass (input, w);
        double worst = 0.0;
        for (size_t i = 0; i < input.size(); ++i)
            worst = std::max (worst, std::fabs (a[i] + b[i] - expected[i]));
        EXPECT_LT (worst, 1e-6);
    }
}

// Designs used by the processing tests: 1 to 9 sections, poles near the unit
// circle included.
void designMixed (MbcFilter* f, int sections)
{
    for (int k = 0; k < sections; ++k)
    {
        // k % 5 cycles w through 0.0004, 0.0028, 0.0196, 0.1372, 0.9604, and k % 3 cycles the
        // design type, so longer cascades mix all three types at different frequencies.
        const double w = 0.0004 * std::pow (7.0, k % 5);
        if (k % 3 == 0)
            ASSERT_EQ (f->addButterworthLowpass (f, 2, w), MBC_OK);
        else if (k % 3 == 1)
            ASSERT_EQ (f->addButterworthHighpass (f, 2, w), MBC_OK);
        else
            ASSERT_EQ (f->addAllpass (f, 4, w), MBC_OK);
    }
    // The number of calls must equal the number of sections the cascade ends with.
    ASSERT_EQ (f->count, sections);
}

TEST (FilterCascade, BlockPathEqualsTheRecursionForEveryLength)
{
    const mbc::KernelVariant variants[] = { mbc::KernelVariant::baseline, mbc::KernelVariant::avx2Fma };
    for (auto variant : variants)
    {
        const mbc::CascadeKernel kernel = mbc::blockKernel (variant);
        // blockKernel gives null for a variant the processor cannot run, and that variant is
        // skipped.
        if (kernel == nullptr)
            continue; // this processor lacks the instructions
        for (int sections : { 1, 2, 3, 4, 5, 8, 9 })
            for (int n = 0; n <= 13; ++n)
            {
                SCOPED_TRACE (testing::Message() << "variant " << int (variant) << " sections " << sections << " n " << n);
                FilterPtr f;
                designMixed (f.f, sections);
                // The chosen kernel replaces the one the filter picked for itself.
                f->kernel = kernel;
                // Start from a nonzero state so the state paths of the matrix count.
                std::vector<float> warmup = noise (23, 3);
                ASSERT_EQ (f->process (f.f, warmup.data(), 23), MBC_OK);

                // The reference is built after the warmup, so it starts from the same nonzero
                // state as the filter.
                Reference ref (f.f);
                // One sample more than is processed: the final element is a guard that must come
                // back unchanged, so the kernel may not write past n.
                std::vector<float> x = noise (static_cast<size_t> (n) + 1, 11 + static_cast<unsigned> (n));
                std::vector<double> expected (x.size());
                for (size_t i = 0; i < static_cast<size_t> (n); ++i)
                    expected[i] = ref.step (x[i]);
                expected[static_cast<size_t> (n)] = x[static_cast<size_t> (n)]; // past the end: untouched
                ASSERT_EQ (f->process (f.f, x.data(), n), MBC_OK);
                for (size_t i = 0; i < x.size(); ++i)
                    ASSERT_NEAR (x[i], expected[i], 2e-6 * (1.0 + std::fabs (expected[i]))) << "sample " << i;
                // The states left in the sections must also match the reference, or the next block
                // would start wrong.
                for (int k = 0; k < sections; ++k)
                {
                    ASSERT_NEAR (f->sections[k].s1, ref.sections[k].s1, 2e-6 * (1.0 + std::fabs (ref.sections[k].s1)));
                    ASSERT_NEAR (f->sections[k].s2, ref.sections[k].s2, 2e-6 * (1.0 + std::fabs (ref.sections[k].s2)));
                }
            }
    }
}

TEST (FilterCascade, BlockPathMatchesThePlainRecursionOverLongRuns)
{
    // Block sizes that are not multiples of six, over many calls: no drift.
    for (auto variant : { mbc::KernelVariant::baseline, mbc::KernelVariant::avx2Fma })
    {
        if (mbc::blockKernel (variant) == nullptr)
            continue;
        // `a` runs the block kernel and `b` the plain runRecursion on identical designs; their
        // outputs are compared after the whole run.
        FilterPtr a, b;
        designMixed (a.f, 6);
        designMixed (b.f, 6);
        a->kernel = mbc::blockKernel (variant);
        std::vector<float> x = noise (64 * 200, 5);
        std::vector<float> y = x;
        // len cycles 1, 2, …, 70, 1, …, so the 12800 samples are split into blocks of every length
        // from 1 to 70.
        for (size_t at = 0, len = 1; at < x.size(); at += len, len = len % 70 + 1)
        {
            const int32_t n = static_cast<int32_t> (std::min (len, x.size() - at));
            ASSERT_EQ (a->process (a.f, x.data() + at, n), MBC_OK);
            mbc::runRecursion (b->sections, b->count, y.data() + at, n);
        }
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (x[i], y[i], 1e-5 * (1.0 + std::fabs (y[i]))) << i;
    }
}

TEST (FilterCascade, SectionBookkeepingFollowsTheDesigns)
{
    FilterPtr f;
    // Order 3 needs one second-order section plus one first-order section, whose b2 and a2 stay
    // zero.
    ASSERT_EQ (f->addButterworthLowpass (f.f, 3, 0.1), MBC_OK);
    EXPECT_EQ (f->count, 2); // one pair, one first-order
    EXPECT_EQ (f->sections[1].b2, 0.0);
    EXPECT_EQ (f->sections[1].a2, 0.0);

    FilterPtr g;
    ASSERT_EQ (g->addLinkwitzRileyLowpass (g.f, 2, 0.1), MBC_OK);
    EXPECT_EQ (g->count, 1);
    ASSERT_EQ (g->addAllpass (g.f, 2, 0.3), MBC_OK); // the LR2 section is second-order now
    EXPECT_EQ (g->count, 2);
    ASSERT_EQ (g->addAllpass (g.f, 2, 0.5), MBC_OK); // merges into the first-order allpass
    EXPECT_EQ (g->count, 2);
    ASSERT_EQ (g->addAllpass (g.f, 2, 0.7), MBC_OK);
    EXPECT_EQ (g->count, 3);

    // Transfer function: degree 2 + 2 + 1, monic denominator, and its value at
    // a point equals the product of the sections' responses.
    double num[6], den[6];
    int32_t degree = 4;
    // With room for degree 4 only, the call reports MBC_ERR_CAPACITY and leaves `degree` as given;
    // at 5 it succeeds and reports the true degree.
    EXPECT_EQ (g->getTransferFunction (g.f, num, den, &degree), MBC_ERR_CAPACITY);
    EXPECT_EQ (degree, 4);
    degree = 5;
    ASSERT_EQ (g->getTransferFunction (g.f, num, den, &degree), MBC_OK);
    EXPECT_EQ (degree, 5);
    EXPECT_EQ (den[0], 1.0);
    const double x = 0.37;
    std::complex<double> n = 0.0, d = 0.0;
    // Horner evaluation of num and den at e^(ix), with entry k as the coefficient of the k-th
    // power; the quotient must equal getResponse at the same x.
    for (int k = 5; k >= 0; --k)
    {
        n = n * std::polar (1.0, x) + num[k];
        d = d * std::polar (1.0, x) + den[k];
    }
    double re, im;
    ASSERT_EQ (g->getResponse (g.f, x, &re, &im), MBC_OK);
    EXPECT_NEAR (std::abs (n / d - std::complex<double> (re, im)), 0.0, 1e-12);

    double b[9], a[9];
    int32_t count = 8;
    // `count` is the number of doubles per array, three per section, so three sections need 9;
    // a[0] and a[3] are the leading 1 of the first and second denominators.
    EXPECT_EQ (g->getSections (g.f, b, a, &count), MBC_ERR_CAPACITY);
    EXPECT_EQ (count, 8);
    count = 9;
    ASSERT_EQ (g->getSections (g.f, b, a, &count), MBC_OK);
    EXPECT_EQ (count, 9);
    EXPECT_EQ (a[0], 1.0);
    EXPECT_EQ (a[3], 1.0);
    EXPECT_EQ (b[3 * 2 + 2], 0.0); // the appended first-order allpass

    // An empty cascade: unity, degree 0, leaves audio alone.
    FilterPtr e;
    // Degree 0 is enough for an empty cascade, whose numerator is the constant 1.
    degree = 0;
    ASSERT_EQ (e->getTransferFunction (e.f, num, den, &degree), MBC_OK);
    EXPECT_EQ (num[0], 1.0);
    ASSERT_EQ (e->getResponse (e.f, 1.0, &re, &im), MBC_OK);
    EXPECT_EQ (re, 1.0);
    EXPECT_EQ (im, 0.0);
    float buffer[3] = { 1.0f, 2.0f, 3.0f };
    ASSERT_EQ (e->process (e.f, buffer, 3), MBC_OK);
    EXPECT_EQ (buffer[2], 3.0f);
}

TEST (FilterCascade, RedesignKeepsStateAndAllocatesNothing)
{
    TestAllocator alloc;
    const MbcAllocator hooks = alloc.hooks();
    FilterPtr f (&hooks);
    ASSERT_EQ (f->addLinkwitzRileyLowpass (f.f, 2, 0.01), MBC_OK);
    ASSERT_EQ (f->addAllpass (f.f, 2, 0.2), MBC_OK);
    std::vector<float> x = noise (100, 9);
    ASSERT_EQ (f->process (f.f, x.data(), 100), MBC_OK);
    // Two state values from different sections, checked after ten rounds of redesign.
    const double s1 = f->sections[0].s1, s2 = f->sections[1].s2;
    ASSERT_NE (s1, 0.0);

    const int64_t requests = alloc.requests;
    const int64_t mallocs = mallocFamilyCalls();
    // Each round clears the sections and designs them again with a nearby w; a zero-length process
    // call runs between rounds. Neither the hooks nor the malloc family may be called, and the
    // state must survive unchanged.
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_EQ (f->clear (f.f), MBC_OK);
        ASSERT_EQ (f->addLinkwitzRileyLowpass (f.f, 2, 0.011 + 0.001 * i), MBC_OK);
        ASSERT_EQ (f->addAllpass (f.f, 2, 0.21), MBC_OK);
        ASSERT_EQ (f->process (f.f, x.data(), 0), MBC_OK);
    }
    EXPECT_EQ (f->sections[0].s1, s1);
    EXPECT_EQ (f->sections[1].s2, s2);
    ASSERT_EQ (f->process (f.f, x.data(), 100), MBC_OK);
    // reset zeroes the state while keeping the sections.
    ASSERT_EQ (f->reset (f.f), MBC_OK);
    EXPECT_EQ (alloc.requests, requests);
    EXPECT_EQ (mallocFamilyCalls(), mallocs);
    EXPECT_EQ (f->sections[0].s1, 0.0);
    EXPECT_EQ (f->sections[1].s2, 0.0);
}

TEST (FilterCascade, DecayingTailsNeverGoSubnormal)
{
    for (double w : { 0.0003, 0.05, 1.5, 3.1 })
    {
        FilterPtr f;
        ASSERT_EQ (f->addLinkwitzRileyLowpass (f.f, 4, w), MBC_OK);
        // An order-4 Linkwitz-Riley lowpass followed by an order-3 Butterworth highpass at w/2,
        // driven by one impulse and then 20000 zero blocks of 64 samples.
        ASSERT_EQ (f->addButterworthHighpass (f.f, 3, w / 2), MBC_OK);
        std::vector<float> x (64, 0.0f);
        x[0] = 1.0f;
        int subnormal = 0;
        for (int block = 0; block < 20000; ++block)
        {
            ASSERT_EQ (f->process (f.f, x.data(), 64), MBC_OK);
            for (float v : x)
                subnormal += std::fpclassify (v) == FP_SUBNORMAL;
            std::fill (x.begin(), x.end(), 0.0f);
        }
        EXPECT_EQ (subnormal, 0) << w;
        // At the end every section's state must be exactly zero.
        for (int32_t k = 0; k < f->count; ++k)
        {
            EXPECT_EQ (f->sections[k].s1, 0.0) << w; // flushed, not crawling down
            EXPECT_EQ (f->sections[k].s2, 0.0) << w;
        }
    }
}

TEST (FilterCascade, RejectsBadInputAndChangesNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        // op selects which design call the case makes.
        int op; // 0 BW low, 1 BW high, 2 LR low, 3 LR high, 4 allpass
        int32_t order;
        double w;
    };
    // Frequencies must lie within [π·1e-6, π·(1-1e-6)] and be finite. Butterworth orders must be
    // positive; Linkwitz-Riley and allpass orders must be even and positive.
    const Case cases[] = {
        { "w = pi", 0, 2, kPi },
        { "w = 0", 1, 2, 0.0 },
        { "w just below pi*1e-6", 2, 2, 3.14159265e-6 },
        { "w just above pi*(1-1e-6)", 4, 2, 3.14159 },
        { "w negative", 3, 2, -0.1 },
        { "w NaN", 0, 1, nan },
        { "w inf", 4, 2, inf },
        { "Butterworth order 0", 0, 0, 0.1 },
        { "Butterworth order negative", 1, -2, 0.1 },
        { "Linkwitz-Riley odd order", 3, 3, 0.1 },
        { "Linkwitz-Riley order 0", 2, 0, 0.1 },
        { "allpass odd order", 4, 1, 0.1 },
        { "allpass order negative", 4, -4, 0.1 },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        FilterPtr f;
        // Each case starts from a two-section cascade, so the check shows that a refused call
        // leaves existing sections, count and capacity alone.
        ASSERT_EQ (f->addButterworthLowpass (f.f, 3, 0.2), MBC_OK);
        std::vector<MbcFilterSection> before (f->sections, f->sections + f->count);
        const int32_t count = f->count, capacity = f->capacity;
        int32_t r = 0;
        switch (tc.op)
        {
            case 0: r = f->addButterworthLowpass (f.f, tc.order, tc.w); break;
            case 1: r = f->addButterworthHighpass (f.f, tc.order, tc.w); break;
            case 2: r = f->addLinkwitzRileyLowpass (f.f, tc.order, tc.w); break;
            case 3: r = f->addLinkwitzRileyHighpass (f.f, tc.order, tc.w); break;
            default: r = f->addAllpass (f.f, tc.order, tc.w); break;
        }
        EXPECT_EQ (r, MBC_ERR_INVALID);
        EXPECT_EQ (f->count, count);
        EXPECT_EQ (f->capacity, capacity);
        // The section bytes, state included, must be identical after the refusal.
        EXPECT_EQ (std::memcmp (before.data(), f->sections, sizeof (MbcFilterSection) * before.size()), 0);
    }

    // The limits themselves are accepted.
    FilterPtr f;
    // The exact limit values are accepted.
    EXPECT_EQ (f->addButterworthLowpass (f.f, 1, 3.1415926535897933e-6), MBC_OK);
    EXPECT_EQ (f->addButterworthLowpass (f.f, 1, 3.1415895119971395), MBC_OK);

    float x[4] = { 1, 2, 3, 4 };
    double d[9], re, im;
    int32_t n = 9;
    MbcFilter* none = nullptr;
    // A negative length is refused before any sample is touched.
    EXPECT_EQ (f->process (f.f, x, -1), MBC_ERR_INVALID);
    EXPECT_EQ (x[0], 1.0f);
    EXPECT_EQ (f->process (none, x, 4), MBC_ERR_NULL);
    EXPECT_EQ (f->process (f.f, nullptr, 4), MBC_ERR_NULL);
    EXPECT_EQ (f->reset (none), MBC_ERR_NULL);
    EXPECT_EQ (f->clear (none), MBC_ERR_NULL);
    EXPECT_EQ (f->getTransferFunction (none, d, d, &n), MBC_ERR_NULL);
    EXPECT_EQ (f->getTransferFunction (f.f, nullptr, d, &n), MBC_ERR_NULL);
    EXPECT_EQ (f->getTransferFunction (f.f, d, d, nullptr), MBC_ERR_NULL);
    EXPECT_EQ (f->getSections (f.f, d, nullptr, &n), MBC_ERR_NULL);
    EXPECT_EQ (f->getSections (none, d, d, &n), MBC_ERR_NULL);
    EXPECT_EQ (f->getResponse (f.f, 0.1, nullptr, &im), MBC_ERR_NULL);
    EXPECT_EQ (f->getResponse (none, 0.1, &re, &im), MBC_ERR_NULL);
    // getResponse accepts w within [-10, 10], both ends included, and refuses NaN.
    EXPECT_EQ (f->getResponse (f.f, 10.0001, &re, &im), MBC_ERR_INVALID);
    EXPECT_EQ (f->getResponse (f.f, -10.0001, &re, &im), MBC_ERR_INVALID);
    EXPECT_EQ (f->getResponse (f.f, nan, &re, &im), MBC_ERR_INVALID);
    EXPECT_EQ (f->getResponse (f.f, 10.0, &re, &im), MBC_OK);
    n = -1;
    // A negative capacity is refused as MBC_ERR_CAPACITY, not as invalid input.
    EXPECT_EQ (f->getSections (f.f, d, d, &n), MBC_ERR_CAPACITY);
    EXPECT_EQ (f->addButterworthLowpass (none, 2, 0.1), MBC_ERR_NULL);
    EXPECT_EQ (f->addAllpass (none, 2, 0.1), MBC_ERR_NULL);
    // destroy accepts null.
    f->destroy (nullptr);
}

TEST (FilterCascade, HooksServeEveryBlock)
{
    TestAllocator alloc;
    const MbcAllocator hooks = alloc.hooks();
    const int64_t mallocs = mallocFamilyCalls();
    {
        FilterPtr f (&hooks);
        ASSERT_NE (f.f, nullptr);
        // Order 7 is three second-order sections and one first-order section, and the capacity
        // reserved is exactly those four.
        ASSERT_EQ (f->addButterworthLowpass (f.f, 7, 0.1), MBC_OK); // reserves four
        EXPECT_EQ (f->capacity, 4);
        ASSERT_EQ (f->addAllpass (f.f, 2, 0.1), MBC_OK); // merges into the first-order section
        EXPECT_EQ (f->count, 4);
        ASSERT_EQ (f->addButterworthHighpass (f.f, 2, 0.1), MBC_OK);
        std::vector<float> x = noise (64, 1);
        ASSERT_EQ (f->process (f.f, x.data(), 64), MBC_OK);
    }
    // Everything must go through the hooks: no malloc-family calls, more than two requests,
    // nothing live after destruction and no release of a block the allocator did not hand out.
    EXPECT_EQ (mallocFamilyCalls(), mallocs);
    EXPECT_GT (alloc.requests, 2);
    EXPECT_TRUE (alloc.live.empty());
    EXPECT_EQ (alloc.unknownReleases, 0);

    // An absurd order asks for more than any allocator gives: -1, cascade intact.
    TestAllocator small;
    // Requests above 1 MiB are refused, so the section storage an INT32_MAX order would need
    // cannot be obtained.
    small.largestAllowed = 1 << 20;
    const MbcAllocator smallHooks = small.hooks();
    FilterPtr f (&smallHooks);
    ASSERT_EQ (f->addButterworthLowpass (f.f, 2, 0.1), MBC_OK);
    EXPECT_EQ (f->addButterworthLowpass (f.f, std::numeric_limits<int32_t>::max(), 0.1), MBC_ERR_ALLOC);
    // The refused design leaves the one earlier section in place, and processing still works.
    EXPECT_EQ (f->count, 1);
    std::vector<float> x = noise (16, 1);
    EXPECT_EQ (f->process (f.f, x.data(), 16), MBC_OK);
}

TEST (FilterCascade, FailedAllocationKeepsEarlierSectionsAndLeaksNothing)
{
    // A creation and the growths of four designs; each request refused in turn.
    auto designAll = [] (MbcFilter* f, int32_t results[4]) {
        results[0] = f->addLinkwitzRileyLowpass (f, 4, 0.1); // two reserves
        results[1] = f->addAllpass (f, 2, 0.2);              // reserve one more
        results[2] = f->addButterworthHighpass (f, 5, 0.3);  // reserve three more
        results[3] = f->addAllpass (f, 8, 0.4);              // reserve two more
    };
    TestAllocator counter;
    const MbcAllocator counting = counter.hooks();
    // A run with no refusals counts how many requests a creation plus the four designs makes; the
    // loop below refuses each of them in turn.
    MbcFilter* probe = mbcFilterCreate (&counting);
    int32_t results[4];
    designAll (probe, results);
    const int32_t fullCount = probe->count;
    probe->destroy (probe);
    ASSERT_GE (counter.requests, 5);

    for (int64_t failAt = 1; failAt <= counter.requests; ++failAt)
    {
        SCOPED_TRACE (failAt);
        TestAllocator alloc;
        alloc.failAt = failAt;
        const MbcAllocator hooks = alloc.hooks();
        MbcFilter* f = mbcFilterCreate (&hooks);
        // Only refusing the first request, the one creation needs, can make creation fail, and it
        // must leave nothing allocated.
        if (f == nullptr)
        {
            EXPECT_EQ (failAt, 1);
            EXPECT_TRUE (alloc.live.empty());
            continue;
        }
        designAll (f, results);
        int failures = 0;
        for (int32_t r : results)
        {
            EXPECT_TRUE (r == MBC_OK || r == MBC_ERR_ALLOC);
            failures += r == MBC_ERR_ALLOC;
        }
        // Exactly one design sees the refused request, and the others still succeed.
        EXPECT_EQ (failures, 1);
        EXPECT_LE (f->count, fullCount);
        EXPECT_GE (f->count, 2); // what the designs before the failure added stays
        EXPECT_LE (f->count, f->capacity);
        // No sticky error in a cascade: it still works with what it holds.
        std::vector<float> x = noise (20, 2);
        EXPECT_EQ (f->process (f, x.data(), 20), MBC_OK);
        f->destroy (f);
        EXPECT_TRUE (alloc.live.empty());
        EXPECT_EQ (alloc.unknownReleases, 0);
    }
}

} // namespace
