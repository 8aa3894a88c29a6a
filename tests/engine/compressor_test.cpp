// Band compressor: ballistics against hand-computed gains, record validation,
// channel handling, allocator hooks and the sticky error.
#include "mbc_engine.h"
#include "test_allocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

// Owns one compressor and calls its own destroy pointer, skipping a null left by failed creation.
// The engine's methods are function pointers that take the object, so tests call them as c->f
// (c.c, ...).
struct CompressorPtr
{
    MbcCompressor* c;
    explicit CompressorPtr (const MbcAllocator* a = nullptr) : c (mbcCompressorCreate (a)) {}
    ~CompressorPtr() { if (c != nullptr) c->destroy (c); }
    MbcCompressor* operator->() const { return c; }
};

MbcCompressorParams record (int32_t channels, float thresholdDb, float ratio, float attack, float release,
                            float inDb = 0.0f, float outDb = 0.0f)
{
    // Zero-initialised, so fields not set here, such as useExternalLevel and externalLevelDb,
    // start at 0.
    MbcCompressorParams p {};
    p.numChannels = channels;
    p.inputGainDb = inDb;
    p.outputGainDb = outDb;
    p.thresholdDb = thresholdDb;
    p.ratio = ratio;
    p.attackSamples = attack;
    p.releaseSamples = release;
    return p;
}

double db (double linear) { return 20.0 * std::log10 (linear); }

// The per-sample factor the ballistics promise: over n samples the gain covers
// 1 - e^(-n/tau) of its distance in dB to the target, in equal dB steps.
double expectedStep (double currentDb, double targetDb, double tau, double n)
{
    // The per-sample factor g satisfies g^n = 10^(fraction × distance / 20). Example: current 0
    // dB, target -15 dB, tau = n = 64. The fraction is 1 - e^-1 = 0.632, so the gain moves -9.48
    // dB, which is -0.148 dB per sample, giving g ≈ 0.9831.
    return std::pow (10.0, (1.0 - std::exp (-n / tau)) * (targetDb - currentDb) / n / 20.0);
}

float gainOf (MbcCompressor* c)
{
    // g starts at 0, so a failed call that writes nothing shows up as a zero gain as well as a
    // failed EXPECT.
    float g = 0.0f;
    EXPECT_EQ (c->getCurrentGain (c, &g), MBC_OK);
    return g;
}

// One block of a constant-magnitude signal (alternating sign) in every channel.
struct Block
{
    std::vector<std::vector<float>> channels;
    // Signs alternate but the magnitude stays constant, so every sample carries the same level
    // whatever its sign.
    Block (int numChannels, int n, float amplitude)
        : channels (static_cast<size_t> (numChannels), std::vector<float> (static_cast<size_t> (n)))
    {
        for (auto& ch : channels)
            for (size_t i = 0; i < ch.size(); ++i)
                ch[i] = (i % 2 == 0) ? amplitude : -amplitude;
    }
    // Lends raw pointers into the vectors. process scales them in place, so the Block must stay
    // alive, and its vectors unresized, while the compressor holds them.
    void lend (MbcCompressor* c)
    {
        for (size_t k = 0; k < channels.size(); ++k)
            ASSERT_EQ (c->setChannel (c, static_cast<int32_t> (k), channels[k].data()), MBC_OK);
    }
};

TEST (Compressor, DefaultsAreTheDocumentedOnes)
{
    CompressorPtr c;
    ASSERT_NE (c.c, nullptr);
    EXPECT_EQ (c->params.numChannels, 2);
    EXPECT_EQ (c->params.ratio, 2.0f);
    EXPECT_EQ (c->params.attackSamples, 512.0f);
    EXPECT_EQ (c->params.releaseSamples, 2048.0f);
    EXPECT_EQ (c->params.thresholdDb, 0.0f);
    EXPECT_EQ (gainOf (c.c), 1.0f);
    // p starts as a non-null sentinel, so the null check proves getChannel actually wrote the
    // unset slot.
    float* p = reinterpret_cast<float*> (1);
    EXPECT_EQ (c->getChannel (c.c, 1, &p), MBC_OK);
    EXPECT_EQ (p, nullptr);
}

struct BallisticsCase
{
    const char* name;
    float thresholdDb, ratio, attack, release, inDb, outDb;
    float amplitude;
    int n;
};

// One block from the static gain: the output must be x[k] * g0 * g^k with g
// computed by hand, and the stored gain g0 * g^n.
TEST (Compressor, OneBlockFollowsTheHandComputedRamp)
{
    // First case traced: amplitude 1 reads 0 dB, which is 20 dB over -20. With ratio 4 the
    // reduction is -20 × 3/4 = -15 dB. The gain must fall, so tau is the attack of 100.
    const BallisticsCase cases[] = {
        { "attack: 20 dB over, ratio 4", -20.0f, 4.0f, 100.0f, 1000.0f, 0.0f, 0.0f, 1.0f, 64 },
        { "attack with input and output gain", -30.0f, 3.0f, 50.0f, 500.0f, 6.0f, -3.0f, 0.5f, 37 },
        { "ratio 1: only the static gain", -40.0f, 1.0f, 10.0f, 10.0f, 3.0f, 2.0f, 1.0f, 64 },
        { "below threshold: no change", -6.0f, 8.0f, 10.0f, 10.0f, 0.0f, 0.0f, 0.25f, 64 },
        { "n = 1, tau = 1", -20.0f, 2.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1 },
        { "n much larger than tau", -20.0f, 2.0f, 2.0f, 2.0f, 0.0f, 0.0f, 1.0f, 203 },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        CompressorPtr c;
        auto p = record (2, tc.thresholdDb, tc.ratio, tc.attack, tc.release, tc.inDb, tc.outDb);
        ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
        // resetGain sets the running gain to the static gain g0 = 10^((in + out)/20). In the
        // second case that is 10^(3/20) ≈ 1.413.
        ASSERT_EQ (c->resetGain (c.c), MBC_OK);
        const double g0 = std::pow (10.0, (tc.inDb + tc.outDb) / 20.0);
        EXPECT_NEAR (gainOf (c.c), g0, 1e-6 * g0);

        // The level includes the input gain. Second case: 0.5 reads -6.02 dB, plus 6 gives -0.02
        // dB, which is 29.98 over -30. With ratio 3 the reduction is about -19.99 dB.
        const double level = db (tc.amplitude) + tc.inDb;
        const double reduction = level > tc.thresholdDb ? -(level - tc.thresholdDb) * (tc.ratio - 1.0) / tc.ratio : 0.0;
        const double target = tc.inDb + tc.outDb + reduction;
        const double current = db (g0);
        // Attack applies when the gain must fall, release otherwise. With ratio 1 or below
        // threshold, target equals current and expectedStep gives g = 1.
        const double tau = current > target + 1e-9 ? tc.attack : tc.release;
        const double g = expectedStep (current, target, tau, tc.n);

        Block block (2, tc.n, tc.amplitude);
        block.lend (c.c);
        ASSERT_EQ (c->process (c.c, static_cast<uint32_t> (tc.n)), MBC_OK);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < tc.n; ++k)
            {
                // Sample k is scaled by g0 × g^k, so the first sample sees the gain before any
                // step.
                const double expected = (k % 2 == 0 ? 1.0 : -1.0) * tc.amplitude * g0 * std::pow (g, k);
                ASSERT_NEAR (block.channels[ch][k], expected, 1e-5 * std::fabs (expected)) << "ch " << ch << " k " << k;
            }
        EXPECT_NEAR (gainOf (c.c), g0 * std::pow (g, tc.n), 1e-5 * g0);
        // Once n exceeds 20 tau, the remaining distance is e^-20 of it, so the stored gain reaches
        // the target within 1e-3 dB. Only the n = 203, tau = 2 case qualifies.
        if (tc.n > 20 * tc.attack)
        {
            EXPECT_NEAR (db (gainOf (c.c)), target, 1e-3); // reached the target within the block
        }
    }
}

TEST (Compressor, AttackWhileFallingReleaseWhileRising)
{
    // A loud block pulls the gain down with the attack constant, a silent one
    // lets it rise with the release constant.
    CompressorPtr c;
    // Amplitude 1 is 20 dB over -20, so the target is -15 dB. 64 samples is one attack time
    // constant, so the gain reaches 0.632 × -15 = -9.48 dB. The silent block then releases toward
    // 0 dB by 1 - e^(-64/640).
    auto p = record (1, -20.0f, 4.0f, 64.0f, 640.0f);
    ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);

    Block loud (1, 64, 1.0f);
    loud.lend (c.c);
    ASSERT_EQ (c->process (c.c, 64), MBC_OK);
    const double afterAttack = db (gainOf (c.c));
    EXPECT_NEAR (afterAttack, (1.0 - std::exp (-1.0)) * -15.0, 1e-3);

    Block silent (1, 64, 0.0f);
    silent.lend (c.c);
    ASSERT_EQ (c->process (c.c, 64), MBC_OK); // reads -200 dB: target is 0 dB
    EXPECT_NEAR (db (gainOf (c.c)), afterAttack + (1.0 - std::exp (-0.1)) * (0.0 - afterAttack), 1e-3);
}

TEST (Compressor, LevelExactlyAtThresholdIsNotReduced)
{
    CompressorPtr c;
    const float amplitude = 0.5f;
    // The same float computation the detector does: the comparison is strict.
    auto p = record (1, 10.0f * std::log10 (amplitude * amplitude), 10.0f, 1.0f, 1.0f);
    ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
    Block block (1, 16, amplitude);
    block.lend (c.c);
    ASSERT_EQ (c->process (c.c, 16), MBC_OK);
    EXPECT_EQ (gainOf (c.c), 1.0f);
    for (float v : block.channels[0])
        EXPECT_EQ (std::fabs (v), amplitude);
}

TEST (Compressor, StaticGainChangeJumpsAtOnce)
{
    CompressorPtr c;
    auto p = record (1, 0.0f, 2.0f, 100.0f, 100.0f);
    ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
    // Raising only the output gain to 6 dB moves the stored gain at once, with no ballistics.
    p.outputGainDb = 6.0f;
    ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
    EXPECT_NEAR (gainOf (c.c), std::pow (10.0, 6.0 / 20.0), 1e-6);

    // Current equals target: g = 1, samples scaled by the stored gain only.
    Block block (1, 10, 0.1f);
    block.lend (c.c);
    ASSERT_EQ (c->process (c.c, 10), MBC_OK);
    for (float v : block.channels[0])
        EXPECT_NEAR (std::fabs (v), 0.1 * std::pow (10.0, 6.0 / 20.0), 1e-6);

    // An input-gain change moves the gain by the same amount (the detector
    // level moves too, but only the static part jumps).
    p.inputGainDb = -4.0f;
    ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
    EXPECT_NEAR (db (gainOf (c.c)), 2.0, 1e-4);
}

TEST (Compressor, ExternalLevelReplacesTheDetector)
{
    CompressorPtr c;
    auto p = record (2, -10.0f, 2.0f, 1.0f, 1.0f);
    // The external level of 0 dB replaces the measured one, so silent samples still compress. 10
    // dB over -10 at ratio 2 gives -5 dB, reached within 400 samples at tau 1.
    p.useExternalLevel = 1;
    p.externalLevelDb = 0.0f; // 10 dB over: target -5 dB
    ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
    Block block (2, 400, 0.0f); // silent samples: not what decides
    block.lend (c.c);
    ASSERT_EQ (c->process (c.c, 400), MBC_OK);
    EXPECT_NEAR (db (gainOf (c.c)), -5.0, 1e-3);

    // Every channel pointer is still required.
    CompressorPtr fresh;
    ASSERT_EQ (fresh->setParameters (fresh.c, &p), MBC_OK);
    ASSERT_EQ (fresh->setChannel (fresh.c, 0, block.channels[0].data()), MBC_OK);
    // Even with the external level, a compressor that has only channel 0 lent refuses to process.
    EXPECT_EQ (fresh->process (fresh.c, 400), MBC_ERR_NULL);
}

TEST (Compressor, SettlesAtTheStaticGainWithRatioOne)
{
    CompressorPtr c;
    // Ratio 1 means no reduction, so the gain settles at the static 4 + (-1) = 3 dB after 50
    // blocks at tau 5.
    auto p = record (1, -60.0f, 1.0f, 5.0f, 5.0f, 4.0f, -1.0f);
    ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
    for (int i = 0; i < 50; ++i)
    {
        Block block (1, 64, 1.0f);
        block.lend (c.c);
        ASSERT_EQ (c->process (c.c, 64), MBC_OK);
    }
    EXPECT_NEAR (db (gainOf (c.c)), 3.0, 1e-3);
}

TEST (Compressor, MissingChannelTouchesNothing)
{
    CompressorPtr c;
    auto p = record (2, -20.0f, 4.0f, 1.0f, 1.0f);
    ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
    Block block (2, 8, 1.0f);
    ASSERT_EQ (c->setChannel (c.c, 0, block.channels[0].data()), MBC_OK);
    // The missing pointer is found before anything runs: the gain and channel 0's samples stay
    // exactly as they were.
    EXPECT_EQ (c->process (c.c, 8), MBC_ERR_NULL);
    EXPECT_EQ (gainOf (c.c), 1.0f);
    EXPECT_EQ (block.channels[0][0], 1.0f);
    EXPECT_EQ (block.channels[0][1], -1.0f);
    // Not sticky: lending the second channel makes it work.
    ASSERT_EQ (c->setChannel (c.c, 1, block.channels[1].data()), MBC_OK);
    EXPECT_EQ (c->process (c.c, 8), MBC_OK);
    EXPECT_LT (gainOf (c.c), 1.0f);
}

TEST (Compressor, RejectsBadInputAndStaysUsable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Capture-free lambdas convert to the plain function pointer in Case, so NaN and infinity are
    // passed in as arguments rather than captured.
    struct Case
    {
        const char* name;
        void (*spoil) (MbcCompressorParams&, float, float);
    };
    const Case cases[] = {
        { "numChannels 0", [] (MbcCompressorParams& p, float, float) { p.numChannels = 0; } },
        { "numChannels negative", [] (MbcCompressorParams& p, float, float) { p.numChannels = -3; } },
        { "threshold NaN", [] (MbcCompressorParams& p, float n, float) { p.thresholdDb = n; } },
        { "threshold -inf", [] (MbcCompressorParams& p, float, float i) { p.thresholdDb = -i; } },
        { "ratio below 1", [] (MbcCompressorParams& p, float, float) { p.ratio = 0.999f; } },
        { "ratio inf", [] (MbcCompressorParams& p, float, float i) { p.ratio = i; } },
        { "attack below 0.001", [] (MbcCompressorParams& p, float, float) { p.attackSamples = 0.0009f; } },
        { "attack NaN", [] (MbcCompressorParams& p, float n, float) { p.attackSamples = n; } },
        { "release 0", [] (MbcCompressorParams& p, float, float) { p.releaseSamples = 0.0f; } },
        { "release inf", [] (MbcCompressorParams& p, float, float i) { p.releaseSamples = i; } },
        { "input gain NaN", [] (MbcCompressorParams& p, float n, float) { p.inputGainDb = n; } },
        { "output gain inf", [] (MbcCompressorParams& p, float, float i) { p.outputGainDb = i; } },
        { "external level NaN", [] (MbcCompressorParams& p, float n, float) { p.externalLevelDb = n; } },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        CompressorPtr c;
        // The bad record differs from the good one in every field, so the byte comparison catches
        // any partial copy. A rejection must also leave the gain alone, set no sticky error, and
        // keep the compressor usable.
        auto good = record (2, -12.0f, 3.0f, 10.0f, 100.0f, 1.0f, 2.0f);
        ASSERT_EQ (c->setParameters (c.c, &good), MBC_OK);
        const float gainBefore = gainOf (c.c);
        auto bad = record (3, -10.0f, 2.0f, 5.0f, 50.0f, 3.0f, 4.0f);
        tc.spoil (bad, nan, inf);
        EXPECT_EQ (c->setParameters (c.c, &bad), MBC_ERR_INVALID);
        EXPECT_EQ (std::memcmp (&c->params, &good, sizeof good), 0);
        EXPECT_EQ (gainOf (c.c), gainBefore);
        EXPECT_EQ (c->error, MBC_OK);
        Block block (2, 16, 1.0f);
        block.lend (c.c);
        EXPECT_EQ (c->process (c.c, 16), MBC_OK);
    }
    // The accepted limits themselves.
    CompressorPtr c;
    // The limits are inclusive: ratio exactly 1 and attack and release exactly 0.001 are accepted,
    // as is a very low but finite threshold.
    auto edge = record (1, -1e30f, 1.0f, 0.001f, 0.001f, 0.0f, 0.0f);
    EXPECT_EQ (c->setParameters (c.c, &edge), MBC_OK);
}

TEST (Compressor, ChannelIndexIsCheckedAgainstTheRecord)
{
    CompressorPtr c;
    float x[4] = {};
    float* out = nullptr;
    // The table is not shrunk, so capacity stays 2, but indices are checked against numChannels =
    // 1. Index 1 is refused although the table could hold it, and the refusal is not sticky.
    auto p = record (1, 0.0f, 2.0f, 1.0f, 1.0f); // capacity stays 2
    ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
    EXPECT_EQ (c->channelCapacity, 2);
    EXPECT_EQ (c->setChannel (c.c, 1, x), MBC_ERR_INVALID);
    EXPECT_EQ (c->setChannel (c.c, -1, x), MBC_ERR_INVALID);
    EXPECT_EQ (c->getChannel (c.c, 1, &out), MBC_ERR_INVALID);
    EXPECT_EQ (c->setChannel (c.c, 0, x), MBC_OK);
    EXPECT_EQ (c->getChannel (c.c, 0, &out), MBC_OK);
    EXPECT_EQ (out, x);
    EXPECT_EQ (c->error, MBC_OK);
}

TEST (Compressor, GrowingTheChannelTableForgetsLentPointers)
{
    CompressorPtr c;
    // Two pointers are lent into the default two-slot table. Growing to four replaces the table,
    // so even slot 0 reads null, process refuses, and the samples stay untouched.
    Block block (4, 8, 1.0f);
    for (int32_t k = 0; k < 2; ++k) // the default two channels
        ASSERT_EQ (c->setChannel (c.c, k, block.channels[static_cast<size_t> (k)].data()), MBC_OK);
    auto p = record (4, -20.0f, 4.0f, 1.0f, 1.0f);
    ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
    float* out = block.channels[0].data();
    ASSERT_EQ (c->getChannel (c.c, 0, &out), MBC_OK);
    EXPECT_EQ (out, nullptr);
    EXPECT_EQ (c->process (c.c, 8), MBC_ERR_NULL); // nothing stale is processed
    EXPECT_EQ (block.channels[0][0], 1.0f);
    block.lend (c.c);
    EXPECT_EQ (c->process (c.c, 8), MBC_OK);
}

TEST (Compressor, AbsurdStaticGainsNeverMakeTheGainZeroOrInfinite)
{
    // Finite but absurd gains are accepted; the running gain stays a positive
    // finite number, so the compressor recovers once sane values return.
    CompressorPtr c;
    // In float, -1000 dB is 10^-50, below the smallest representable value, and +1000 dB is 10^50,
    // above the largest. The test requires the running gain to stay positive and finite. Back at 0
    // dB, 0.01 (-40 dB) sits below threshold, so the gain releases to 0 dB.
    auto p = record (1, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, -1000.0f);
    ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
    Block block (1, 16, 0.5f);
    block.lend (c.c);
    ASSERT_EQ (c->process (c.c, 16), MBC_OK);
    EXPECT_GT (gainOf (c.c), 0.0f);
    p.outputGainDb = 1000.0f;
    ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
    ASSERT_EQ (c->process (c.c, 16), MBC_OK);
    EXPECT_TRUE (std::isfinite (gainOf (c.c)));
    p.outputGainDb = 0.0f;
    ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
    for (int i = 0; i < 100; ++i)
    {
        Block quiet (1, 64, 0.01f);
        quiet.lend (c.c);
        ASSERT_EQ (c->process (c.c, 64), MBC_OK);
        for (float v : quiet.channels[0])
            ASSERT_TRUE (std::isfinite (v));
    }
    EXPECT_NEAR (db (gainOf (c.c)), 0.0, 1e-3);
}

TEST (Compressor, NullArgumentsGiveMinusTwo)
{
    CompressorPtr c;
    MbcCompressorParams p = c->params;
    float* out = nullptr;
    float g = 0.0f;
    float x[1] = {};
    MbcCompressor* none = nullptr;
    // Each method is reached through c's pointers but called with a null object, so it must check
    // its own argument. destroy (nullptr) must do nothing, and c records no error.
    EXPECT_EQ (c->setParameters (none, &p), MBC_ERR_NULL);
    EXPECT_EQ (c->setParameters (c.c, nullptr), MBC_ERR_NULL);
    EXPECT_EQ (c->setChannel (none, 0, x), MBC_ERR_NULL);
    EXPECT_EQ (c->setChannel (c.c, 0, nullptr), MBC_ERR_NULL);
    EXPECT_EQ (c->getChannel (none, 0, &out), MBC_ERR_NULL);
    EXPECT_EQ (c->getChannel (c.c, 0, nullptr), MBC_ERR_NULL);
    EXPECT_EQ (c->getCurrentGain (none, &g), MBC_ERR_NULL);
    EXPECT_EQ (c->getCurrentGain (c.c, nullptr), MBC_ERR_NULL);
    EXPECT_EQ (c->process (none, 1), MBC_ERR_NULL);
    EXPECT_EQ (c->resetGain (none), MBC_ERR_NULL);
    c->destroy (nullptr);
    EXPECT_EQ (c->error, MBC_OK);
}

TEST (Compressor, HooksServeEveryBlockAndProcessAllocatesNothing)
{
    TestAllocator alloc;
    const MbcAllocator hooks = alloc.hooks();
    // The malloc-family counter is read before creation. A second reading is taken just before the
    // processing loop, after the Block is built, so only compressor activity between them counts.
    const int64_t mallocBefore = mallocFamilyCalls();
    {
        CompressorPtr c (&hooks);
        ASSERT_NE (c.c, nullptr);
        // Creation asks the hooks for two blocks. Growing to six channels replaces the channel
        // table, one more request and one release.
        EXPECT_EQ (alloc.requests, 2); // object, channel table
        auto p = record (6, -20.0f, 4.0f, 10.0f, 100.0f);
        ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
        EXPECT_EQ (alloc.requests, 3);
        EXPECT_EQ (alloc.releases, 1); // the old table

        const int64_t requests = alloc.requests;
        Block block (6, 64, 1.0f);
        block.lend (c.c);
        const int64_t mallocBeforeProcess = mallocFamilyCalls();
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ (c->process (c.c, 64), MBC_OK);
        // Shrinking to three channels fits the existing table, so neither the hooks nor the C
        // allocator is called.
        p.numChannels = 3; // fits: no growth
        ASSERT_EQ (c->setParameters (c.c, &p), MBC_OK);
        EXPECT_EQ (c->resetGain (c.c), MBC_OK);
        EXPECT_EQ (mallocFamilyCalls(), mallocBeforeProcess);
        EXPECT_EQ (alloc.requests, requests);
    }
    // After destruction, every hook block has been released, none released twice or unknown, and
    // the malloc-family count is unchanged from before creation.
    EXPECT_TRUE (alloc.live.empty());
    EXPECT_EQ (alloc.unknownReleases, 0);
    EXPECT_EQ (mallocFamilyCalls(), mallocBefore);

    // Null hooks: the C allocator serves the same tree.
    CompressorPtr plain;
    EXPECT_GT (mallocFamilyCalls(), mallocBefore);
}

TEST (Compressor, FailedAllocationIsStickyAndLeaksNothing)
{
    // failAt counts hook requests: 1 and 2 fail during creation, which must return null with
    // nothing left allocated. 3 fails the table growth in setParameters.
    for (int64_t failAt = 1; failAt <= 3; ++failAt)
    {
        SCOPED_TRACE (failAt);
        TestAllocator alloc;
        alloc.failAt = failAt;
        const MbcAllocator hooks = alloc.hooks();
        MbcCompressor* c = mbcCompressorCreate (&hooks);
        if (failAt <= 2)
        {
            EXPECT_EQ (c, nullptr);
            EXPECT_TRUE (alloc.live.empty());
            continue;
        }
        ASSERT_NE (c, nullptr);
        auto p = record (4, -20.0f, 4.0f, 10.0f, 100.0f);
        EXPECT_EQ (c->setParameters (c, &p), MBC_ERR_ALLOC);
        float x[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
        float* out = nullptr;
        float g = 0.0f;
        p.numChannels = 1;
        // After the failed growth the error is sticky. A record that fits, and every other call,
        // return MBC_ERR_ALLOC, and x is never written. destroy still releases everything.
        EXPECT_EQ (c->setParameters (c, &p), MBC_ERR_ALLOC);
        EXPECT_EQ (c->setChannel (c, 0, x), MBC_ERR_ALLOC);
        EXPECT_EQ (c->getChannel (c, 0, &out), MBC_ERR_ALLOC);
        EXPECT_EQ (c->getCurrentGain (c, &g), MBC_ERR_ALLOC);
        EXPECT_EQ (c->process (c, 8), MBC_ERR_ALLOC);
        EXPECT_EQ (c->resetGain (c), MBC_ERR_ALLOC);
        EXPECT_EQ (x[0], 1.0f);
        c->destroy (c);
        EXPECT_TRUE (alloc.live.empty());
        EXPECT_EQ (alloc.unknownReleases, 0);
    }
}

} // namespace
