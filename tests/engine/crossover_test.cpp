// Crossover bank: bands against the allpass products they must sum to (the
// tree's compensation), flatness over the whole range of crossovers and
// sample rates, redesign without allocation or reset, validation, analysis
// operations and allocator failures.
#include "mbc_engine.h"
#include "reference_signals.h"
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

// Kept in double so the reference coefficients in the analysis test come from the same constant as
// the test frequencies converted to w.
constexpr double kPi = 3.14159265358979323846;

// Owns one crossover for a test's scope and releases it through the object's own destroy hook; the
// optional allocator is passed straight to creation.
struct CrossoverPtr
{
    MbcCrossover* x;
    explicit CrossoverPtr (const MbcAllocator* a = nullptr) : x (mbcCrossoverCreate (a)) {}
    ~CrossoverPtr() { if (x != nullptr) x->destroy (x); }
    MbcCrossover* operator->() const { return x; }
};

// Value-initialises the record first, so any w entries not listed stay zero; the bytewise record
// comparisons in the validation test depend on that.
MbcCrossoverParams record (int32_t bands, int32_t maxBlock, std::initializer_list<float> w)
{
    MbcCrossoverParams p {};
    p.numBands = bands;
    p.maxBlock = maxBlock;
    int k = 0;
    for (float v : w)
        p.w[k++] = v;
    return p;
}

// Runs the input through in blocks; returns one signal per band.
std::vector<std::vector<float>> split (MbcCrossover* x, const std::vector<float>& input, int32_t block)
{
    // Read from the stored record, so the band count follows the last accepted setParameters call;
    // a crossover that was never configured reports one band.
    const int32_t bands = x->params.numBands;
    std::vector<std::vector<float>> out (static_cast<size_t> (bands), std::vector<float> (input.size()));
    for (size_t at = 0; at < input.size(); at += static_cast<size_t> (block))
    {
        // The last block may be short: 1000 samples in blocks of 50 give twenty full blocks, while
        // 1000 in blocks of 64 give fifteen of 64 and a final one of 40.
        const int32_t n = static_cast<int32_t> (std::min<size_t> (static_cast<size_t> (block), input.size() - at));
        float** b = nullptr;
        // b is set to the crossover's own band buffers, so each block is copied out before the
        // next process call.
        EXPECT_EQ (x->process (x, input.data() + at, n, &b), MBC_OK);
        for (int32_t k = 0; k < bands; ++k)
            std::memcpy (out[static_cast<size_t> (k)].data() + at, b[k], sizeof (float) * static_cast<size_t> (n));
    }
    return out;
}

// The input through the first-order allpasses (p + z^-1)/(1 + p z^-1) at each
// w, in double.
std::vector<double> allpassProduct (const std::vector<float>& input, const std::vector<double>& ws)
{
    // Working in double keeps the reference free of float rounding, so any error measured belongs
    // to the crossover.
    std::vector<double> y (input.begin(), input.end());
    for (double w : ws)
        y = mbctest::firstOrderAllpass (y, w);
    return y;
}

struct SumError
{
    double l1 = 0.0;    // sum |error|: bounds the error of the response at every frequency
    double worst = 0.0; // largest |error| of one sample
};

// Sums the bands sample by sample in double and compares the sum with the reference; the
// reference's length sets how many samples are checked, so every band must be at least that long.
SumError sumError (const std::vector<std::vector<float>>& bands, const std::vector<double>& expected)
{
    SumError e;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        double sum = 0.0;
        for (const auto& b : bands)
            sum += b[i];
        const double d = std::fabs (sum - expected[i]);
        e.l1 += d;
        e.worst = std::max (e.worst, d);
    }
    return e;
}

TEST (Crossover, FourBandsSumToTheProductOfThreeAllpasses)
{
    CrossoverPtr x;
    auto p = record (4, 64, { 0.02f, 0.2f, 1.0f });
    ASSERT_EQ (x->setParameters (x.x, &p), MBC_OK);
    // With three crossovers the root splits at the middle one, w[1], and nodes[0] and nodes[2]
    // split at w[0] and w[2].
    ASSERT_EQ (x->root, &x->nodes[1]);
    ASSERT_EQ (x->root->low, &x->nodes[0]);
    ASSERT_EQ (x->root->high, &x->nodes[2]);

    std::vector<float> impulse (4096, 0.0f);
    impulse[0] = 1.0f;
    // The impulse checks the response itself; the noise checks that filter state carries correctly
    // across 64-sample blocks.
    for (const auto& input : { impulse, noise (8192, 4) })
    {
        // Clears the state so the impulse's tail does not leak into the noise run.
        ASSERT_EQ (x->reset (x.x), MBC_OK);
        const auto bands = split (x.x, input, 64);
        const SumError e = sumError (bands, allpassProduct (input, { 0.02, 0.2, 1.0 }));
        EXPECT_LT (e.worst, 2e-6);
    }
}

TEST (Crossover, TwoBandsSumToOneAllpassAndOneBandCopies)
{
    CrossoverPtr x;
    auto p = record (2, 50, { 0.3f });
    ASSERT_EQ (x->setParameters (x.x, &p), MBC_OK);
    const auto input = noise (1000, 8);
    // The reference uses 0.3f widened to double, the exact value the crossover received, so the
    // rounding of 0.3 to float causes no mismatch.
    EXPECT_LT (sumError (split (x.x, input, 50), allpassProduct (input, { double (0.3f) })).worst, 2e-6);

    // Never configured, so this one keeps the default record: one band, no tree, and process
    // copies the input bit for bit.
    CrossoverPtr one;
    EXPECT_EQ (one->nodeCount, 0);
    EXPECT_EQ (one->root, nullptr);
    const auto copied = split (one.x, input, 32);
    EXPECT_EQ (std::memcmp (copied[0].data(), input.data(), sizeof (float) * input.size()), 0);
    EXPECT_EQ (one->reset (one.x), MBC_OK); // no nodes to reset, still usable
    float** b = nullptr;
    EXPECT_EQ (one->process (one.x, input.data(), 32, &b), MBC_OK);
}

// Every band count, crossovers from 10 Hz to 18 kHz, every common rate: the
// bands sum to the allpass product within 0.01 dB. The L1 norm of the error's
// impulse response bounds the error of the response at every frequency;
// 1e-3 of it is below 0.0087 dB.
TEST (Crossover, BandsSumFlatOverEveryCrossoverAndSampleRate)
{
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const std::vector<std::vector<double>> sets = {
        { 10.0 }, { 18000.0 }, { 10.0, 18000.0 }, { 10.0, 11.0, 12.0 }, { 10.0, 200.0, 5000.0 },
        { 60.0, 1000.0, 18000.0 }, { 16000.0, 17000.0, 18000.0 }, { 20.0, 120.0, 2500.0 },
        { 10.0, 30.0, 100.0, 300.0, 1000.0, 3000.0, 10000.0, 18000.0 },
    };
    // 65536 samples.
    const size_t length = 1 << 16; // the 10 Hz allpass at 192 kHz has decayed by then
    std::vector<float> impulse (length, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> white = noise (length, 21);
    double worstDb = 0.0;
    for (double fs : rates)
        for (const auto& hz : sets)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, " << hz.size() << " crossovers from " << hz[0] << " Hz");
            MbcCrossoverParams p {};
            p.numBands = static_cast<int32_t> (hz.size()) + 1;
            p.maxBlock = 64;
            std::vector<double> ws;
            for (size_t k = 0; k < hz.size(); ++k)
            {
                // w = 2*pi*f/fs; the extremes tested are 10 Hz at 192 kHz, about 3.27e-4, and 18
                // kHz at 44.1 kHz, about 2.565.
                p.w[k] = static_cast<float> (2.0 * kPi * hz[k] / fs);
                // Pushes the float-rounded w so the reference sees exactly what the crossover was
                // given.
                ws.push_back (p.w[k]);
            }
            CrossoverPtr x;
            ASSERT_EQ (x->setParameters (x.x, &p), MBC_OK);
            const SumError e = sumError (split (x.x, impulse, 64), allpassProduct (impulse, ws));
            EXPECT_LT (e.l1, 1e-3);
            // Turns the L1 bound into the largest possible gain shortfall: l1 = 1e-3 gives
            // -20*log10(0.999), about 0.0087 dB.
            worstDb = std::max (worstDb, -20.0 * std::log10 (1.0 - e.l1));

            ASSERT_EQ (x->reset (x.x), MBC_OK);
            const auto expected = allpassProduct (white, ws);
            // Blocks of 61 misalign the block edges with the impulse run's 64, testing state
            // carried across uneven boundaries.
            const SumError n = sumError (split (x.x, white, 61), expected);
            double power = 0.0;
            for (double v : expected)
                power += v * v;
            // The tolerance scales with the reference's RMS: the worst sample error must stay 80
            // dB below the signal's level.
            EXPECT_LT (n.worst, 1e-4 * std::sqrt (power / static_cast<double> (length)));
        }
    std::printf ("largest possible deviation of the band sum from flat: %.6f dB\n", worstDb);
}

TEST (Crossover, AnalysisOperationsDescribeEachBand)
{
    // The bands' transfer functions and sections, evaluated and summed, give
    // the allpass product.
    CrossoverPtr x;
    auto p = record (4, 64, { 0.02f, 0.2f, 1.0f });
    ASSERT_EQ (x->setParameters (x.x, &p), MBC_OK);
    for (double f : { 0.001, 0.02, 0.3, 1.0, 2.5 })
    {
        const std::complex<double> zInv = std::polar (1.0, f);
        std::complex<double> sumTf = 0.0, sumSections = 0.0;
        for (int32_t band = 0; band < 4; ++band)
        {
            // 33 entries allow degree 32; degree goes in as that capacity and comes back as the
            // band's actual degree.
            double num[33], den[33];
            int32_t degree = 32;
            ASSERT_EQ (x->getTransferFunction (x.x, band, num, den, &degree), MBC_OK);
            std::complex<double> n = 0.0, d = 0.0;
            // Horner evaluation from the highest power down: num[k] and den[k] are the
            // coefficients of the k-th power of zInv.
            for (int32_t k = degree; k >= 0; --k)
            {
                n = n * zInv + num[k];
                d = d * zInv + den[k];
            }
            sumTf += n / d;

            double b[9], a[9];
            // count is a number of coefficients, three per second-order section, so 9 holds three
            // sections and comes back as the number used.
            int32_t count = 9;
            ASSERT_EQ (x->getSections (x.x, band, b, a, &count), MBC_OK);
            std::complex<double> h = 1.0;
            // Multiplies the sections' b0 + b1 z + b2 z^2 over a0 + a1 z + a2 z^2 ratios; the
            // product is the band's whole response.
            for (int32_t k = 0; k < count; k += 3)
                h *= (b[k] + b[k + 1] * zInv + b[k + 2] * zInv * zInv) / (a[k] + a[k + 1] * zInv + a[k + 2] * zInv * zInv);
            sumSections += h;
        }
        std::complex<double> expected = 1.0;
        for (double w : { double (0.02f), double (0.2f), double (1.0f) })
        {
            // Each allpass pole is (tan(w/2) - 1)/(tan(w/2) + 1); for w = 1, tan 0.5 is about
            // 0.546, giving about -0.293.
            const double t = std::tan (w / 2.0);
            const double pp = (t - 1.0) / (t + 1.0);
            expected *= (pp + zInv) / (1.0 + pp * zInv);
        }
        // A 1e-9 tolerance is possible because design and evaluation are both in double.
        EXPECT_NEAR (std::abs (sumTf - expected), 0.0, 1e-9) << f;
        EXPECT_NEAR (std::abs (sumSections - expected), 0.0, 1e-9) << f;
    }

    // Root lowpass: the LR lowpass at w[1], then the allpass at w[2] (two sections).
    double b[9], a[9];
    int32_t count = 9;
    ASSERT_EQ (x->root->lowpass->getSections (x->root->lowpass, b, a, &count), MBC_OK);
    // Six coefficients: two sections.
    EXPECT_EQ (count, 6);

    // Capacity and range errors.
    double num[8], den[8];
    int32_t degree = 3; // band 0 has degree 2 + 1 + 2 = 5
    // The degree argument is smaller than the band needs, so the call reports capacity rather than
    // truncating.
    EXPECT_EQ (x->getTransferFunction (x.x, 0, num, den, &degree), MBC_ERR_CAPACITY);
    degree = -1;
    EXPECT_EQ (x->getTransferFunction (x.x, 0, num, den, &degree), MBC_ERR_INVALID);
    degree = 7;
    // Band 4 is out of range with four bands.
    EXPECT_EQ (x->getTransferFunction (x.x, 4, num, den, &degree), MBC_ERR_INVALID);
    EXPECT_EQ (x->getTransferFunction (x.x, -1, num, den, &degree), MBC_ERR_INVALID);
    count = 8;
    // Band 0 needs three sections, nine coefficients; eight is one short.
    EXPECT_EQ (x->getSections (x.x, 0, b, a, &count), MBC_ERR_CAPACITY);
    count = -1;
    EXPECT_EQ (x->getSections (x.x, 0, b, a, &count), MBC_ERR_INVALID);
    count = 9;
    EXPECT_EQ (x->getSections (x.x, 4, b, a, &count), MBC_ERR_INVALID);
    // Argument errors are only returned; they do not set the sticky error.
    EXPECT_EQ (x->error, MBC_OK);

    CrossoverPtr one;
    degree = 0;
    // The one-band default is the identity: degree 0 with num and den both 1, and no sections.
    ASSERT_EQ (one->getTransferFunction (one.x, 0, num, den, &degree), MBC_OK);
    EXPECT_EQ (degree, 0);
    EXPECT_EQ (num[0], 1.0);
    EXPECT_EQ (den[0], 1.0);
    count = 0;
    ASSERT_EQ (one->getSections (one.x, 0, b, a, &count), MBC_OK);
    EXPECT_EQ (count, 0);
}

TEST (Crossover, RedesignAllocatesNothingAndKeepsTheFilterState)
{
    TestAllocator alloc;
    const MbcAllocator hooks = alloc.hooks();
    // steady is never redesigned after setup, so it gives the expected output bit for bit.
    CrossoverPtr x (&hooks), steady (&hooks);
    auto p = record (4, 64, { 0.02f, 0.2f, 1.0f });
    ASSERT_EQ (x->setParameters (x.x, &p), MBC_OK);
    ASSERT_EQ (steady->setParameters (steady.x, &p), MBC_OK);

    const auto input = noise (64 * 40, 3);
    const int64_t requests = alloc.requests;
    // Counts direct calls to the C allocation functions, so allocations that bypass the hooks are
    // caught too.
    const int64_t mallocs = mallocFamilyCalls();
    float** a = nullptr;
    float** b = nullptr;
    for (int blk = 0; blk < 40; ++blk)
    {
        // The redesigns happen between blocks 9 and 10; identical output from block 10 on shows
        // state survived and the final record restored every coefficient exactly.
        if (blk == 10)
        {
            // Four bands to two and back, a crossover moved away and back, a
            // shorter block and back: rebuilt into the existing nodes and
            // sections, so the filter memory carries on as if untouched.
            auto two = record (2, 64, { 0.1f });
            auto moved = record (4, 64, { 0.02f, 0.25f, 1.0f });
            auto shorter = record (4, 32, { 0.02f, 0.2f, 1.0f });
            for (const auto* q : { &two, &moved, &shorter, &p })
                ASSERT_EQ (x->setParameters (x.x, q), MBC_OK);
        }
        ASSERT_EQ (x->process (x.x, input.data() + 64 * blk, 64, &a), MBC_OK);
        ASSERT_EQ (steady->process (steady.x, input.data() + 64 * blk, 64, &b), MBC_OK);
        for (int k = 0; k < 4; ++k)
                ASSERT_EQ (std::memcmp (a[k], b[k], sizeof (float) * 64), 0) << "block " << blk << " band " << k;
    }
    // Neither the hooks nor the C allocation functions were called during redesign or processing.
    EXPECT_EQ (alloc.requests, requests);
    EXPECT_EQ (mallocFamilyCalls(), mallocs);
}

TEST (Crossover, MovingACrossoverDoesNotClick)
{
    // A sine through a crossover swept while it plays: the band sum stays
    // smooth (no jump larger than the sine's own steps allow).
    CrossoverPtr x;
    auto p = record (3, 64, { 0.01f, 0.1f });
    ASSERT_EQ (x->setParameters (x.x, &p), MBC_OK);
    std::vector<float> sine (64 * 200);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float> (0.5 * std::sin (0.03 * static_cast<double> (i)));
    double previous = 0.0, largestStep = 0.0;
    float** b = nullptr;
    for (int blk = 0; blk < 200; ++blk)
    {
        if (blk >= 100)
        {
            // w[0] grows 2% per block from 0.01; after 99 steps it is about 0.01*1.02^99, about
            // 0.071, so it stays below w[1] = 0.1.
            p.w[0] = 0.01f * std::pow (1.02f, static_cast<float> (blk - 100));
            ASSERT_EQ (x->setParameters (x.x, &p), MBC_OK);
        }
        ASSERT_EQ (x->process (x.x, sine.data() + 64 * blk, 64, &b), MBC_OK);
        for (int i = 0; i < 64; ++i)
        {
            const double sum = double (b[0][i]) + b[1][i] + b[2][i];
            // Steps are measured only after block 50, so the start-up transient is not counted.
            if (blk > 50)
                largestStep = std::max (largestStep, std::fabs (sum - previous));
            previous = sum;
        }
    }
    // 0.5*sin(0.03*i) changes by at most about 0.5*0.03 = 0.015 per sample; 5% of margin is
    // allowed.
    EXPECT_LT (largestStep, 0.5 * 0.03 * 1.05); // the sine's own largest step
}

TEST (Crossover, RejectsBadInputAndStaysUsable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        MbcCrossoverParams p;
    };
    const Case cases[] = {
        { "no bands", record (0, 64, {}) },
        { "negative bands", record (-2, 64, {}) },
        { "ten bands: more than the record's frequencies", record (10, 64, { .1f, .2f, .3f, .4f, .5f, .6f, .7f, .8f }) },
        { "maxBlock 0", record (2, 0, { 0.1f }) },
        { "maxBlock negative", record (2, -64, { 0.1f }) },
        { "bands times maxBlock beyond int32", record (4, 1 << 30, { 0.1f, 0.2f, 0.3f }) },
        { "w just below the limit", record (2, 64, { 3.1415926e-5f }) },
        { "w above the limit", record (2, 64, { 3.1411f }) },
        { "w NaN", record (3, 64, { 0.1f, nan }) },
        { "w inf", record (2, 64, { inf }) },
        { "w negative", record (2, 64, { -0.1f }) },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        CrossoverPtr x;
        auto good = record (3, 64, { 0.05f, 0.5f });
        ASSERT_EQ (x->setParameters (x.x, &good), MBC_OK);
        // Copied before the bad record so the rejection can be shown to leave the stored record
        // bytewise unchanged.
        const MbcCrossoverParams before = x->params;
        EXPECT_EQ (x->setParameters (x.x, &tc.p), MBC_ERR_INVALID);
        EXPECT_EQ (std::memcmp (&x->params, &before, sizeof before), 0);
        EXPECT_EQ (x->error, MBC_OK);
        const auto input = noise (64, 1);
        // The crossover still runs the good design after the rejection.
        EXPECT_LT (sumError (split (x.x, input, 64), allpassProduct (input, { double (0.05f), double (0.5f) })).worst, 2e-6);
    }

    // Accepted: the limits themselves, and unused entries are ignored.
    CrossoverPtr x;
    // maxBlock 1 is accepted, and the NaN in w[2] is ignored because three bands read only w[0]
    // and w[1].
    auto edge = record (3, 1, { 3.142e-5f, 3.141f, nan });
    EXPECT_EQ (x->setParameters (x.x, &edge), MBC_OK);
    auto nine = record (9, 64, { .1f, .2f, .3f, .4f, .5f, .6f, .7f, .8f });
    // Nine bands use eight crossovers and are accepted, unlike the ten-band case above.
    EXPECT_EQ (x->setParameters (x.x, &nine), MBC_OK);

    // Sample counts and null pointers.
    std::vector<float> in (65, 0.25f);
    float** b = nullptr;
    // The nine-band record set maxBlock to 64, so 65 samples are rejected.
    EXPECT_EQ (x->process (x.x, in.data(), 65, &b), MBC_ERR_INVALID);
    EXPECT_EQ (x->process (x.x, in.data(), -1, &b), MBC_ERR_INVALID);
    EXPECT_EQ (x->process (x.x, nullptr, 64, &b), MBC_ERR_NULL);
    EXPECT_EQ (x->process (x.x, in.data(), 64, nullptr), MBC_ERR_NULL);
    EXPECT_EQ (x->process (nullptr, in.data(), 64, &b), MBC_ERR_NULL);
    EXPECT_EQ (x->error, MBC_OK);
    EXPECT_EQ (x->process (x.x, in.data(), 0, &b), MBC_OK);
    // Zero samples succeed and still hand out the band buffers.
    EXPECT_EQ (b, x->bands);
    EXPECT_EQ (x->process (x.x, in.data(), 64, &b), MBC_OK);
    double d[9];
    int32_t n = 9;
    EXPECT_EQ (x->setParameters (nullptr, &edge), MBC_ERR_NULL);
    EXPECT_EQ (x->setParameters (x.x, nullptr), MBC_ERR_NULL);
    EXPECT_EQ (x->reset (nullptr), MBC_ERR_NULL);
    EXPECT_EQ (x->getTransferFunction (nullptr, 0, d, d, &n), MBC_ERR_NULL);
    EXPECT_EQ (x->getTransferFunction (x.x, 0, d, nullptr, &n), MBC_ERR_NULL);
    EXPECT_EQ (x->getSections (x.x, 0, d, d, nullptr), MBC_ERR_NULL);
    EXPECT_EQ (x->getSections (nullptr, 0, d, d, &n), MBC_ERR_NULL);
    // Destroying null is accepted as a no-op.
    x->destroy (nullptr);
}

TEST (Crossover, HooksServeTheWholeTree)
{
    TestAllocator alloc;
    const MbcAllocator hooks = alloc.hooks();
    const int64_t mallocs = mallocFamilyCalls();
    {
        CrossoverPtr x (&hooks);
        auto p = record (4, 64, { 0.02f, 0.2f, 1.0f });
        ASSERT_EQ (x->setParameters (x.x, &p), MBC_OK);
        const auto input = noise (640, 2);
        split (x.x, input, 64);
    }
    // Every allocation went through the hooks, none straight to the C functions.
    EXPECT_EQ (mallocFamilyCalls(), mallocs);
    EXPECT_GT (alloc.requests, 10); // object, buffers, nodes, six cascades and their sections
    // Destruction returned every block, and only blocks the hooks had handed out.
    EXPECT_TRUE (alloc.live.empty());
    EXPECT_EQ (alloc.unknownReleases, 0);
}

TEST (Crossover, FailedAllocationIsStickyAndLeaksNothing)
{
    // Creation, then growth to four bands of 64 samples, then to nine bands:
    // every request refused in turn.
    auto configure = [] (MbcCrossover* x, int32_t results[2]) {
        auto four = record (4, 64, { 0.02f, 0.2f, 1.0f });
        auto nine = record (9, 128, { .01f, .02f, .05f, .1f, .2f, .5f, 1.0f, 2.0f });
        results[0] = x->setParameters (x, &four);
        results[1] = results[0] == MBC_OK ? x->setParameters (x, &nine) : results[0];
    };
    TestAllocator counter;
    const MbcAllocator counting = counter.hooks();
    // An unfailing run first, to count the requests that creation and both steps make.
    MbcCrossover* probe = mbcCrossoverCreate (&counting);
    int32_t results[2];
    configure (probe, results);
    ASSERT_EQ (results[1], MBC_OK);
    probe->destroy (probe);

    // Each pass refuses a different request: creation's, the four-band growth's or the nine-band
    // growth's.
    for (int64_t failAt = 1; failAt <= counter.requests; ++failAt)
    {
        SCOPED_TRACE (failAt);
        TestAllocator alloc;
        alloc.failAt = failAt;
        const MbcAllocator hooks = alloc.hooks();
        MbcCrossover* x = mbcCrossoverCreate (&hooks);
        // A refusal during creation yields no object and must leave nothing held.
        if (x == nullptr)
        {
            EXPECT_TRUE (alloc.live.empty());
            EXPECT_EQ (alloc.unknownReleases, 0);
            continue;
        }
        configure (x, results);
        // Whichever step hit the refusal, the final result is the allocation error, carried
        // through by the lambda.
        EXPECT_EQ (results[1], MBC_ERR_ALLOC);
        EXPECT_EQ (x->error, MBC_ERR_ALLOC);

        // Dead for good: every operation returns -1 and touches nothing.
        const int64_t requests = alloc.requests;
        std::vector<float> in (64, 0.5f);
        float** b = nullptr;
        double d[64];
        // 63 fits within d's 64 entries.
        int32_t n = 63;
        auto two = record (2, 16, { 0.1f });
        EXPECT_EQ (x->process (x, in.data(), 16, &b), MBC_ERR_ALLOC);
        // process sets no band pointers while failed.
        EXPECT_EQ (b, nullptr);
        EXPECT_EQ (x->setParameters (x, &two), MBC_ERR_ALLOC);
        EXPECT_EQ (x->reset (x), MBC_ERR_ALLOC);
        EXPECT_EQ (x->getTransferFunction (x, 0, d, d, &n), MBC_ERR_ALLOC);
        EXPECT_EQ (x->getSections (x, 0, d, d, &n), MBC_ERR_ALLOC);
        EXPECT_EQ (alloc.requests, requests);
        x->destroy (x);
        // A failed object still releases everything on destroy.
        EXPECT_TRUE (alloc.live.empty());
        EXPECT_EQ (alloc.unknownReleases, 0);
    }
}

} // namespace
