// Multiband engine: band sums against independent allpasses, solo and bypass,
// chunking against hand-computed ballistics, meter frame bytes, growth and
// allocation, failure paths and recovery from bad input.
#include "mbc_engine.h"
#include "engine/reference_signals.h"
#include "engine/test_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace
{
// Noise at half scale unless told otherwise.
std::vector<float> noise (size_t n, unsigned seed, float amplitude = 0.5f) { return mbctest::noise (n, seed, amplitude); }

struct Engine
{
    TestAllocator hooks;
    MbcAllocator allocator = hooks.hooks();
    MbcEngine* e = mbcEngineCreateWith (&allocator);

    ~Engine()
    {
        if (e != nullptr)
            e->destroy (e);
        EXPECT_TRUE (hooks.live.empty());
        EXPECT_EQ (hooks.unknownReleases, 0);
    }

    MbcEngineParams params() const { return e->params; }
    int32_t set (const MbcEngineParams& p) { return e->setParameters (e, &p); }

    // Processes the channels in place with one process call.
    int32_t run (std::vector<std::vector<float>>& channels, int32_t n)
    {
        for (size_t c = 0; c < channels.size() && (int32_t) c < e->params.numChannels; ++c)
            EXPECT_EQ (e->setChannel (e, (int32_t) c, channels[c].data()), MBC_OK);
        return e->process (e, n);
    }

    // Processes whole signals in host blocks of `block` samples.
    void runBlocks (std::vector<std::vector<float>>& channels, int32_t block)
    {
        const int32_t total = (int32_t) channels[0].size();
        for (int32_t at = 0; at < total; at += block)
        {
            const int32_t n = std::min (block, total - at);
            for (size_t c = 0; c < channels.size(); ++c)
                ASSERT_EQ (e->setChannel (e, (int32_t) c, channels[c].data() + at), MBC_OK);
            ASSERT_EQ (e->process (e, n), MBC_OK);
        }
    }
};

float crossoverW (float hz, int32_t sampleRate) { return hz * 6.2831855f / (float) sampleRate; }


// The bands of a separately built crossover bank (the engine's own bank type).
std::vector<std::vector<float>> referenceBands (const std::vector<float>& x, const MbcEngineParams& p)
{
    MbcCrossover* bank = mbcCrossoverCreate (nullptr);
    MbcCrossoverParams xp {};
    xp.numBands = p.numBands;
    xp.maxBlock = 64;
    for (int k = 0; k < p.numBands - 1; ++k)
        xp.w[k] = crossoverW (p.crossoverHz[k], p.sampleRate);
    EXPECT_EQ (bank->setParameters (bank, &xp), MBC_OK);
    std::vector<std::vector<float>> bands (p.numBands, std::vector<float> (x.size()));
    for (size_t at = 0; at < x.size(); at += 64)
    {
        const int32_t n = (int32_t) std::min<size_t> (64, x.size() - at);
        float** out = nullptr;
        EXPECT_EQ (bank->process (bank, x.data() + at, n, &out), MBC_OK);
        for (int b = 0; b < p.numBands; ++b)
            std::memcpy (bands[b].data() + at, out[b], sizeof (float) * (size_t) n);
    }
    bank->destroy (bank);
    return bands;
}

float readFloat (const void* frame, size_t offset)
{
    float v;
    std::memcpy (&v, (const char*) frame + offset, sizeof v);
    return v;
}

int32_t readInt (const void* frame, size_t offset)
{
    int32_t v;
    std::memcpy (&v, (const char*) frame + offset, sizeof v);
    return v;
}

} // namespace

TEST (Engine, MixZeroGivesTheInputThroughTheThreeCrossoverAllpasses)
{
    Engine eng;
    auto p = eng.params();
    p.maxBlock = 512;
    p.mix = 0.0f;
    p.inputGainDb = 6.0f;
    p.outputGainDb = -3.0f;
    p.metering = 1;
    for (auto& b : p.bands)
        b = MbcBandParams { -40.0f, 8.0f, 5.0f, 1.0f, 50.0f, 0, 0 };
    ASSERT_EQ (eng.set (p), MBC_OK);

    const size_t n = 4096;
    std::vector<std::vector<float>> io { noise (n, 1), noise (n, 2) };
    const auto input = io;
    eng.runBlocks (io, 512);

    for (size_t c = 0; c < 2; ++c)
    {
        std::vector<double> ref (input[c].begin(), input[c].end());
        for (int k = 0; k < 3; ++k)
            ref = mbctest::firstOrderAllpass (ref, crossoverW (p.crossoverHz[k], p.sampleRate));
        double worst = 0;
        for (size_t i = 0; i < n; ++i)
            worst = std::max (worst, std::abs (io[c][i] - ref[i]));
        EXPECT_LT (worst, 2e-6) << "channel " << c;
    }

    const MbcMeterFrame* frame = nullptr;
    int32_t bytes = 0;
    ASSERT_EQ (eng.e->getMeters (eng.e, &frame, &bytes), MBC_OK);
    for (float g : frame->gainChangeDb)
        EXPECT_NEAR (g, 0.0f, 1e-5f);
}

TEST (Engine, OneBandRunsTheWholeSignalThroughOneCompressor)
{
    Engine eng;
    auto p = eng.params();
    p.numBands = 1;
    p.bands[0] = MbcBandParams { 0.0f, 1.0f, 6.0f, 5.0f, 20.0f, 0, 0 };
    ASSERT_EQ (eng.set (p), MBC_OK);
    std::vector<std::vector<float>> io { noise (64, 3), noise (64, 4) };
    const auto input = io;
    ASSERT_EQ (eng.run (io, 64), MBC_OK);
    const float g = std::pow (10.0f, 6.0f / 20.0f);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 64; ++i)
            ASSERT_NEAR (io[c][i], input[c][i] * g, 1e-6f) << c << " " << i;
}

// Solo and bypass against the bands of a separate bank. Every band has ratio 1
// so its gain is exactly its static gain: input gain + make-up + output gain.
TEST (Engine, SoloAndBypassSelectWhatIsSummed)
{
    struct Case
    {
        const char* name;
        int solo[4];
        int bypass[4];
        float expectedChange[4]; // gainChangeDb: -200 soloed out, 0 bypassed, else the make-up gain
    };
    const float sg = 2.0f; // make-up gain; the band's whole gain adds the input gain
    const Case cases[] = {
        { "none", { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { sg, sg, sg, sg } },
        { "solo band 2", { 0, 0, 1, 0 }, { 0, 0, 0, 0 }, { -200, -200, sg, -200 } },
        { "solo 0 and 3", { 1, 0, 0, 1 }, { 0, 0, 0, 0 }, { sg, -200, -200, sg } },
        { "bypass band 1", { 0, 0, 0, 0 }, { 0, 1, 0, 0 }, { sg, 0, sg, sg } },
        { "solo and bypass band 1", { 0, 1, 0, 0 }, { 0, 1, 0, 0 }, { -200, 0, -200, -200 } },
    };
    const auto input = noise (512, 9);
    for (const Case& k : cases)
    {
        SCOPED_TRACE (k.name);
        Engine eng;
        auto p = eng.params();
        p.maxBlock = 512;
        p.numChannels = 1;
        p.metering = 1;
        p.inputGainDb = 6.0f;
        for (int b = 0; b < 4; ++b)
            p.bands[b] = MbcBandParams { 0.0f, 1.0f, 2.0f, 5.0f, 20.0f, k.solo[b], k.bypass[b] };
        ASSERT_EQ (eng.set (p), MBC_OK);

        std::vector<std::vector<float>> io { input };
        ASSERT_EQ (eng.run (io, 512), MBC_OK);

        const auto bands = referenceBands (input, p);
        const bool anySolo = k.solo[0] || k.solo[1] || k.solo[2] || k.solo[3];
        const float gain = std::pow (10.0f, (6.0f + sg) / 20.0f);
        for (size_t i = 0; i < input.size(); ++i)
        {
            double expected = 0;
            for (int b = 0; b < 4; ++b)
                if (! anySolo || k.solo[b])
                    expected += bands[b][i] * (k.bypass[b] ? 1.0f : gain);
            ASSERT_NEAR (io[0][i], expected, 2e-5) << i;
        }

        const MbcMeterFrame* f = nullptr;
        int32_t bytes = 0;
        ASSERT_EQ (eng.e->getMeters (eng.e, &f, &bytes), MBC_OK);
        for (int b = 0; b < 4; ++b)
            EXPECT_NEAR (f->gainChangeDb[b], k.expectedChange[b], 1e-4f) << b;
    }
}

TEST (Engine, SoloedOutBandsAreStillCompressed)
{
    Engine eng;
    auto p = eng.params();
    p.numChannels = 1;
    p.maxBlock = 4096;
    for (auto& b : p.bands)
        b = MbcBandParams { -60.0f, 10.0f, 0.0f, 0.1f, 100.0f, 0, 0 };
    p.bands[2].solo = 1;
    ASSERT_EQ (eng.set (p), MBC_OK);
    std::vector<std::vector<float>> io { noise (4096, 5, 1.0f) };
    ASSERT_EQ (eng.run (io, 4096), MBC_OK);
    for (int b = 0; b < 4; ++b)
        EXPECT_LT (eng.e->compressors[b]->gain, 0.5f) << b;
}

// Hand-computed ballistics of one band on a constant input: the gain factor
// changes only at the stream's 64-sample grid; a call of 200 runs 64 + 64 + 64
// and the first 8 samples of the next chunk, which on a steady input ramp as
// the whole chunk will.
TEST (Engine, GainStepsFollowTheStreamsGridOf64)
{
    for (int32_t total : { 200, 128, 64, 7 })
    {
        SCOPED_TRACE (total);
        Engine eng;
        auto p = eng.params();
        p.maxBlock = 256;
        p.numChannels = 1;
        p.numBands = 1;
        p.bands[0] = MbcBandParams { -20.0f, 4.0f, 0.0f, 1.0f, 20.0f, 0, 0 };
        ASSERT_EQ (eng.set (p), MBC_OK);
        std::vector<std::vector<float>> io { std::vector<float> ((size_t) total, 0.5f) };
        ASSERT_EQ (eng.run (io, total), MBC_OK);

        double gain = 1.0;
        const double level = 10.0 * std::log10 (0.25);
        const double target = -(level + 20.0) * 3.0 / 4.0;
        const double tau = 48.0; // 1 ms at 48 kHz
        int32_t at = 0;
        while (at < total)
        {
            const int32_t len = std::min (64, total - at);
            const double c = 20.0 * std::log10 (gain);
            const double g = std::pow (10.0, (1.0 - std::exp (-64.0 / tau)) * (target - c) / 64.0 / 20.0);
            for (int32_t k = 0; k < len; ++k)
                ASSERT_NEAR (io[0][(size_t) (at + k)], 0.5 * gain * std::pow (g, k), 2e-5) << at + k;
            gain *= std::pow (g, len);
            at += len;
        }
    }
}

TEST (Engine, EmptyCallReturnsOkAndAFrameWithoutSamples)
{
    Engine eng;
    auto p = eng.params();
    p.metering = 1;
    ASSERT_EQ (eng.set (p), MBC_OK);
    std::vector<std::vector<float>> io { { 0.0f }, { 0.0f } };
    ASSERT_EQ (eng.run (io, 0), MBC_OK);
    const MbcMeterFrame* f = nullptr;
    int32_t bytes = -1;
    ASSERT_EQ (eng.e->getMeters (eng.e, &f, &bytes), MBC_OK);
    EXPECT_EQ (bytes, 56);
    EXPECT_EQ (f->numSamples, 0);
    EXPECT_FLOAT_EQ (f->outputPeakDb, -200.0f);
    EXPECT_FLOAT_EQ (f->inputPeakDb, -200.0f);
    EXPECT_FLOAT_EQ (f->sampleScale, 1.0f / 32767.0f);
}

TEST (Engine, MeterFrameBytesForAKnownSignal)
{
    Engine eng;
    auto p = eng.params();
    p.maxBlock = 100;
    p.numChannels = 2;
    p.numBands = 2;
    p.metering = 1;
    p.mix = 0.0f; // unity gain in every band: the output is the allpassed input
    p.sampleRate = 44100;
    ASSERT_EQ (eng.set (p), MBC_OK);

    const int32_t n = 100;
    std::vector<std::vector<float>> io (2, std::vector<float> (n));
    for (int32_t i = 0; i < n; ++i)
    {
        io[0][i] = 0.5f * (float) std::sin (0.3 * i);
        io[1][i] = 0.0004f * (float) ((i % 7) - 3) / 3.0f; // quiet: peak x^2 well below 1e-6
    }
    const auto input = io;
    ASSERT_EQ (eng.run (io, n), MBC_OK);

    const MbcMeterFrame* frame = nullptr;
    int32_t bytes = 0;
    ASSERT_EQ (eng.e->getMeters (eng.e, &frame, &bytes), MBC_OK);
    ASSERT_EQ (bytes, 56 + 2 * 2 * n);

    double inPeak = 0, outPeak = 0, bandPeak[2] = { 0, 0 };
    for (int c = 0; c < 2; ++c)
    {
        const auto bands = referenceBands (input[c], p);
        for (int32_t i = 0; i < n; ++i)
        {
            inPeak = std::max (inPeak, (double) input[c][i] * input[c][i]);
            outPeak = std::max (outPeak, (double) io[c][i] * io[c][i]);
            for (int b = 0; b < 2; ++b)
                bandPeak[b] = std::max (bandPeak[b], (double) bands[b][i] * bands[b][i]);
        }
    }
    EXPECT_NEAR (readFloat (frame, 0), 0.0f, 1e-5f);
    EXPECT_NEAR (readFloat (frame, 4), 0.0f, 1e-5f);
    EXPECT_EQ (readFloat (frame, 8), 0.0f);
    EXPECT_EQ (readFloat (frame, 12), 0.0f);
    EXPECT_NEAR (readFloat (frame, 16), 10.0 * std::log10 (bandPeak[0]), 1e-3);
    EXPECT_NEAR (readFloat (frame, 20), 10.0 * std::log10 (bandPeak[1]), 1e-3);
    EXPECT_EQ (readFloat (frame, 24), -200.0f);
    EXPECT_EQ (readFloat (frame, 28), -200.0f);
    EXPECT_NEAR (readFloat (frame, 32), 10.0 * std::log10 (inPeak), 1e-4);
    EXPECT_NEAR (readFloat (frame, 36), 10.0 * std::log10 (outPeak), 1e-4);
    EXPECT_EQ (readInt (frame, 40), 44100);
    EXPECT_EQ (readInt (frame, 44), 2);
    EXPECT_EQ (readInt (frame, 48), n);
    const float scale = readFloat (frame, 52);
    EXPECT_NEAR (scale, std::sqrt (outPeak) / 32767.0, 1e-12);

    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < n; ++i)
        {
            int16_t v;
            std::memcpy (&v, (const char*) frame + 56 + 2 * (c * n + i), 2);
            EXPECT_EQ (v, (int16_t) (io[c][i] / scale)) << c << " " << i;
            EXPECT_NEAR (v * scale, io[c][i], scale) << c << " " << i;
        }

    // A quiet block (peak x^2 below 1e-6) uses the fixed scale 1/32767.
    ASSERT_EQ (eng.e->reset (eng.e), MBC_OK);
    std::vector<std::vector<float>> quiet { input[1], input[1] };
    ASSERT_EQ (eng.run (quiet, n), MBC_OK);
    ASSERT_EQ (eng.e->getMeters (eng.e, &frame, &bytes), MBC_OK);
    EXPECT_EQ (frame->sampleScale, 1.0f / 32767.0f);
    EXPECT_EQ (mbcMeterFrameSamples (frame)[5], (int16_t) (quiet[0][5] / (1.0f / 32767.0f)));

    // Metering switched off hands out the last frame again.
    p.metering = 0;
    ASSERT_EQ (eng.set (p), MBC_OK);
    const MbcMeterFrame* again = nullptr;
    ASSERT_EQ (eng.e->getMeters (eng.e, &again, &bytes), MBC_OK);
    EXPECT_EQ (again, frame);
    EXPECT_EQ (bytes, 56 + 2 * 2 * n);
}

TEST (Engine, GetMetersWithoutBufferGivesNullAndZero)
{
    Engine eng;
    const MbcMeterFrame* frame = (const MbcMeterFrame*) &eng;
    int32_t bytes = 5;
    ASSERT_EQ (eng.e->getMeters (eng.e, &frame, &bytes), MBC_OK);
    EXPECT_EQ (frame, nullptr);
    EXPECT_EQ (bytes, 0);
    EXPECT_EQ (eng.e->getMeters (eng.e, nullptr, &bytes), MBC_ERR_NULL);
    EXPECT_EQ (eng.e->getMeters (eng.e, &frame, nullptr), MBC_ERR_NULL);
    EXPECT_EQ (eng.e->getMeters (nullptr, &frame, &bytes), MBC_ERR_NULL);
}

TEST (Engine, LimitKeepsEveryOutputSampleWithinUnity)
{
    Engine eng;
    auto p = eng.params();
    p.inputGainDb = 24.0f;
    p.limit = 1;
    ASSERT_EQ (eng.set (p), MBC_OK);
    std::vector<std::vector<float>> io { noise (64, 6, 1.0f), noise (64, 7, 1.0f) };
    ASSERT_EQ (eng.run (io, 64), MBC_OK);
    float peak = 0;
    for (auto& ch : io)
        for (float v : ch)
            peak = std::max (peak, std::abs (v));
    EXPECT_LE (peak, 1.0f);
    EXPECT_EQ (peak, 1.0f); // +24 dB on noise of amplitude 1 does reach the limit
}

TEST (Engine, ChannelsGrowAllocatingOnlyOnTheWayUpAndProcessNeverAllocates)
{
    Engine eng;
    auto p = eng.params();
    p.maxBlock = 256;
    p.metering = 1;
    ASSERT_EQ (eng.set (p), MBC_OK);

    std::vector<std::vector<float>> io (6, noise (256, 8));
    const int64_t mallocBefore = mallocFamilyCalls();
    long before = eng.hooks.requests;
    ASSERT_EQ (eng.run (io, 256), MBC_OK);
    EXPECT_EQ (eng.hooks.requests, before);

    p.numChannels = 6;
    before = eng.hooks.requests;
    ASSERT_EQ (eng.set (p), MBC_OK);
    EXPECT_GT (eng.hooks.requests, before);
    EXPECT_EQ (eng.e->crossoverCount, 6);
    EXPECT_GE (eng.e->channelCapacity, 6);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ (eng.e->compressors[b]->params.numChannels, 6);

    for (int32_t channels : { 6, 2, 6, 1, 6 })
    {
        p.numChannels = channels;
        before = eng.hooks.requests;
        ASSERT_EQ (eng.set (p), MBC_OK);
        ASSERT_EQ (eng.run (io, 256), MBC_OK);
        EXPECT_EQ (eng.hooks.requests, before) << channels;
    }
    EXPECT_EQ (eng.e->crossoverCount, 6);
    EXPECT_EQ (mallocFamilyCalls(), mallocBefore); // with hooks set, the C allocator is never used
}

// A bank that goes idle and comes back follows the record of the moment and
// starts from silence: with equal inputs, channel 1 then equals channel 0.
TEST (Engine, ReactivatedChannelFollowsTheCurrentCrossoversFromSilence)
{
    Engine eng;
    auto p = eng.params();
    p.mix = 0.0f;
    ASSERT_EQ (eng.set (p), MBC_OK);
    std::vector<std::vector<float>> io { noise (64, 10), noise (64, 11) };
    ASSERT_EQ (eng.run (io, 64), MBC_OK);

    p.numChannels = 1;
    ASSERT_EQ (eng.set (p), MBC_OK);
    p.crossoverHz[1] = 2500.0f;
    ASSERT_EQ (eng.set (p), MBC_OK);
    std::vector<std::vector<float>> mono { noise (64, 12) };
    ASSERT_EQ (eng.run (mono, 64), MBC_OK);

    // Channel 0's bank keeps its state; start both from silence by resetting.
    ASSERT_EQ (eng.e->reset (eng.e), MBC_OK);
    p.numChannels = 2;
    ASSERT_EQ (eng.set (p), MBC_OK);
    EXPECT_FLOAT_EQ (eng.e->crossovers[1]->params.w[1], crossoverW (2500.0f, 48000));
    const auto x = noise (64, 13);
    std::vector<std::vector<float>> same { x, x };
    ASSERT_EQ (eng.run (same, 64), MBC_OK);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (same[0][i], same[1][i]) << i;

    // Without a reset: the returning bank's state is cleared, so its output
    // equals the allpassed input from silence.
    p.numChannels = 1;
    ASSERT_EQ (eng.set (p), MBC_OK);
    ASSERT_EQ (eng.run (mono, 64), MBC_OK);
    p.numChannels = 2;
    ASSERT_EQ (eng.set (p), MBC_OK);
    std::vector<std::vector<float>> two { x, x };
    ASSERT_EQ (eng.run (two, 64), MBC_OK);
    std::vector<double> ref (x.begin(), x.end());
    for (int k = 0; k < 3; ++k)
        ref = mbctest::firstOrderAllpass (ref, crossoverW (p.crossoverHz[k], p.sampleRate));
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (two[1][i], ref[i], 2e-6) << i;
}

TEST (Engine, ChangesInOneCallAreAllApplied)
{
    Engine eng;
    auto p = eng.params();
    p.mix = 50.0f;
    p.crossoverHz[1] = 1500.0f;
    ASSERT_EQ (eng.set (p), MBC_OK);
    EXPECT_FLOAT_EQ (eng.e->crossovers[0]->params.w[1], crossoverW (1500.0f, 48000));
    EXPECT_FLOAT_EQ (eng.e->compressors[2]->params.ratio, 1.0f / (1.0f - 0.5f * 0.5f));

    p.numBands = 3;
    p.bands[0].thresholdDb = -12.0f;
    ASSERT_EQ (eng.set (p), MBC_OK);
    EXPECT_EQ (eng.e->compressors[0]->params.thresholdDb, -12.0f);
    EXPECT_EQ (eng.e->crossovers[1]->params.numBands, 3);

    // One changed band threshold reconfigures that compressor only.
    eng.e->compressors[2]->params.thresholdDb = 99.0f; // marker: left alone unless reconfigured
    p.bands[1].thresholdDb = -30.0f;
    ASSERT_EQ (eng.set (p), MBC_OK);
    EXPECT_EQ (eng.e->compressors[1]->params.thresholdDb, -30.0f);
    EXPECT_EQ (eng.e->compressors[2]->params.thresholdDb, 99.0f);
    // An unchanged record touches nothing.
    const long before = eng.hooks.requests;
    ASSERT_EQ (eng.set (p), MBC_OK);
    EXPECT_EQ (eng.e->compressors[2]->params.thresholdDb, 99.0f);
    EXPECT_EQ (eng.hooks.requests, before);
}

TEST (Engine, RejectedRecordsChangeNothing)
{
    Engine eng;
    const MbcEngineParams good = eng.params();
    using Edit = void (*) (MbcEngineParams&);
    const Edit edits[] = {
        [] (MbcEngineParams& p) { p.maxBlock = 0; },
        [] (MbcEngineParams& p) { p.numChannels = -1; },
        [] (MbcEngineParams& p) { p.sampleRate = 0; },
        [] (MbcEngineParams& p) { p.mix = 100.5f; },
        [] (MbcEngineParams& p) { p.mix = NAN; },
        [] (MbcEngineParams& p) { p.inputGainDb = INFINITY; },
        [] (MbcEngineParams& p) { p.outputGainDb = NAN; },
        [] (MbcEngineParams& p) { p.numBands = 0; },
        [] (MbcEngineParams& p) { p.numBands = 5; },
        [] (MbcEngineParams& p) { p.bands[3].thresholdDb = NAN; },
        [] (MbcEngineParams& p) { p.bands[0].ratio = 0.99f; },
        [] (MbcEngineParams& p) { p.bands[1].gainDb = -INFINITY; },
        [] (MbcEngineParams& p) { p.bands[2].attackMs = 0.0009f; },
        [] (MbcEngineParams& p) { p.bands[2].releaseMs = NAN; },
        [] (MbcEngineParams& p) { p.crossoverHz[0] = 4.99f; },
        [] (MbcEngineParams& p) { p.crossoverHz[2] = 20001.0f; },
        [] (MbcEngineParams& p) { p.externalLevelDb = NAN; },
    };
    for (size_t i = 0; i < std::size (edits); ++i)
    {
        MbcEngineParams bad = good;
        edits[i] (bad);
        EXPECT_EQ (eng.set (bad), MBC_ERR_INVALID) << i;
        EXPECT_EQ (std::memcmp (&eng.e->params, &good, sizeof good), 0) << i;
        EXPECT_EQ (eng.e->error, MBC_OK);
    }
    // Fields of inactive bands and crossovers are not checked.
    MbcEngineParams twoBands = good;
    twoBands.numBands = 2;
    twoBands.bands[3].ratio = 0.0f;
    twoBands.crossoverHz[2] = 0.0f;
    EXPECT_EQ (eng.set (twoBands), MBC_OK);
    EXPECT_EQ (eng.e->setParameters (eng.e, nullptr), MBC_ERR_ALLOC);
    EXPECT_EQ (eng.e->setParameters (nullptr, &good), MBC_ERR_ALLOC);
}

TEST (Engine, ProcessArgumentErrorsAreNotStored)
{
    Engine eng;
    std::vector<float> a (64), b (64);
    EXPECT_EQ (eng.e->process (eng.e, 64), MBC_ERR_NULL); // no channels lent
    EXPECT_EQ (eng.e->setChannel (eng.e, 2, a.data()), MBC_ERR_INVALID);
    EXPECT_EQ (eng.e->setChannel (eng.e, -1, a.data()), MBC_ERR_INVALID);
    EXPECT_EQ (eng.e->setChannel (eng.e, 0, nullptr), MBC_ERR_NULL);
    EXPECT_EQ (eng.e->setChannel (eng.e, 0, a.data()), MBC_OK);
    EXPECT_EQ (eng.e->process (eng.e, 64), MBC_ERR_NULL); // channel 1 missing
    EXPECT_EQ (eng.e->setChannel (eng.e, 1, b.data()), MBC_OK);
    EXPECT_EQ (eng.e->process (eng.e, 65), MBC_ERR_INVALID);
    EXPECT_EQ (eng.e->process (eng.e, -1), MBC_ERR_INVALID);
    EXPECT_EQ (eng.e->process (nullptr, 64), MBC_ERR_NULL);
    EXPECT_EQ (eng.e->error, MBC_OK);
    EXPECT_EQ (eng.e->process (eng.e, 64), MBC_OK);
    EXPECT_EQ (eng.e->process (eng.e, 64), MBC_ERR_NULL); // the table was cleared
    EXPECT_EQ (eng.e->reset (nullptr), MBC_ERR_NULL);
    EXPECT_EQ (eng.e->reset (eng.e), MBC_OK);
}

TEST (Engine, DefaultsOfCreate)
{
    MbcEngine* e = mbcEngineCreate();
    ASSERT_NE (e, nullptr);
    const MbcEngineParams& p = e->params;
    EXPECT_EQ (p.maxBlock, 64);
    EXPECT_EQ (p.numChannels, 2);
    EXPECT_EQ (p.sampleRate, 48000);
    EXPECT_EQ (p.metering, 0);
    EXPECT_EQ (p.mix, 100.0f);
    EXPECT_EQ (p.numBands, 4);
    EXPECT_EQ (p.bands[3].ratio, 2.0f);
    EXPECT_EQ (p.bands[3].attackMs, 5.0f);
    EXPECT_EQ (p.bands[3].releaseMs, 20.0f);
    EXPECT_EQ (p.crossoverHz[0], 100.0f);
    EXPECT_EQ (p.crossoverHz[1], 1000.0f);
    EXPECT_EQ (p.crossoverHz[2], 5000.0f);
    EXPECT_EQ (e->compressorCount, 4);
    EXPECT_EQ (e->crossoverCount, 2);
    EXPECT_EQ (e->channelCapacity, 2);
    EXPECT_EQ (e->meter, nullptr);
    EXPECT_FLOAT_EQ (e->compressors[1]->params.attackSamples, 240.0f);
    EXPECT_FLOAT_EQ (e->compressors[1]->params.releaseSamples, 960.0f);
    auto* destroy = e->destroy;
    destroy (e);
    destroy (nullptr);
}

// Every allocation of creation and of a growth step fails in turn: creation
// gives null, growth gives a sticky -1 that leaves lent audio untouched, and
// everything obtained is released (checked by the fixture's destructor).
TEST (Engine, FailingAllocatorAtEveryRequest)
{
    TestAllocator counting;
    MbcAllocator a = counting.hooks();
    MbcEngine* e = mbcEngineCreateWith (&a);
    ASSERT_NE (e, nullptr);
    const int64_t createRequests = counting.requests;
    e->destroy (e);

    for (int64_t failAt = 1; failAt <= createRequests; ++failAt)
    {
        TestAllocator h;
        h.failAt = failAt;
        MbcAllocator fa = h.hooks();
        EXPECT_EQ (mbcEngineCreateWith (&fa), nullptr) << failAt;
        EXPECT_TRUE (h.live.empty()) << failAt;
    }

    for (int64_t extra = 1;; ++extra)
    {
        Engine eng;
        auto p = eng.params();
        p.numChannels = 6;
        p.metering = 1;
        p.maxBlock = 512;
        eng.hooks.failAt = eng.hooks.requests + extra;
        const int32_t r = eng.set (p);
        if (r == MBC_OK)
        {
            EXPECT_GT (extra, 3);
            break;
        }
        ASSERT_EQ (r, MBC_ERR_ALLOC) << extra;
        eng.hooks.failAt = 0;
        EXPECT_EQ (eng.set (p), MBC_ERR_ALLOC);
        std::vector<float> ch (64, 0.25f);
        EXPECT_EQ (eng.e->setChannel (eng.e, 0, ch.data()), MBC_ERR_ALLOC);
        EXPECT_EQ (eng.e->process (eng.e, 64), MBC_ERR_ALLOC);
        EXPECT_EQ (eng.e->reset (eng.e), MBC_ERR_ALLOC);
        const MbcMeterFrame* f = nullptr;
        int32_t bytes = 0;
        EXPECT_EQ (eng.e->getMeters (eng.e, &f, &bytes), MBC_ERR_ALLOC);
        for (float v : ch)
            ASSERT_EQ (v, 0.25f);
    }
}

// Non-finite input (NaN, infinity) or an absurd sample must not poison the
// engine: the block after the bad one is finite again.
TEST (Engine, RecoversWithinOneBlockFromNonFiniteOrAbsurdInput)
{
    const float bad[] = { NAN, INFINITY, -INFINITY, 1e20f, -3e38f };
    for (int32_t bands : { 1, 4 })
        for (float value : bad)
        {
            SCOPED_TRACE (testing::Message() << bands << " bands, sample " << value);
            Engine eng;
            auto p = eng.params();
            p.numBands = bands;
            p.maxBlock = 512;
            p.metering = 1;
            ASSERT_EQ (eng.set (p), MBC_OK);
            std::vector<std::vector<float>> io { noise (512, 20), noise (512, 21) };
            io[0][100] = value;
            ASSERT_EQ (eng.run (io, 512), MBC_OK);
            for (int block = 0; block < 3; ++block)
            {
                std::vector<std::vector<float>> next { noise (512, 22), noise (512, 23) };
                ASSERT_EQ (eng.run (next, 512), MBC_OK);
                for (auto& ch : next)
                    for (float v : ch)
                        ASSERT_TRUE (std::isfinite (v)) << "block " << block;
                for (int b = 0; b < bands; ++b)
                {
                    EXPECT_TRUE (std::isfinite (eng.e->compressors[b]->gain));
                    EXPECT_GT (eng.e->compressors[b]->gain, 0.0f);
                }
            }
        }
}

// No record the plug-in can produce, and no legal record at all, leaves the
// engine failed: crossovers clamp into the bank's range and time constants
// into the compressor's.
TEST (Engine, ExtremeLegalRecordsNeverFailTheEngine)
{
    const int32_t rates[] = { 1, 8000, 44100, 768000, 1000000, 3000000, INT32_MAX };
    const float times[] = { 0.001f, 1.0f, 1e30f, FLT_MAX };
    const float hz[][3] = { { 5.0f, 5.0f, 5.0f }, { 20000.0f, 20000.0f, 20000.0f }, { 5.0f, 100.0f, 20000.0f } };
    for (int32_t rate : rates)
        for (float t : times)
            for (const auto& x : hz)
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, time " << t << " ms, crossover " << x[0]);
                Engine eng;
                auto p = eng.params();
                p.sampleRate = rate;
                p.inputGainDb = FLT_MAX;
                p.outputGainDb = FLT_MAX;
                p.externalLevelDb = FLT_MAX;
                for (int k = 0; k < 3; ++k)
                    p.crossoverHz[k] = x[k];
                for (auto& b : p.bands)
                {
                    b.attackMs = t;
                    b.releaseMs = t;
                    b.gainDb = FLT_MAX;
                    b.ratio = 3e18f; // 1 - 1/ratio rounds to 1
                }
                ASSERT_EQ (eng.set (p), MBC_OK);
                std::vector<std::vector<float>> io { noise (64, 30), noise (64, 31) };
                ASSERT_EQ (eng.run (io, 64), MBC_OK);
                ASSERT_EQ (eng.e->error, MBC_OK);
            }
}

// A loud burst, then silence: the filter states decay to exact zero instead of
// through subnormal numbers, with flush-to-zero off.
TEST (Engine, DecayingTailsNeverReachSubnormals)
{
    Engine eng;
    auto p = eng.params();
    p.maxBlock = 512;
    p.crossoverHz[0] = 10.0f; // the slowest decay the plug-in allows
    ASSERT_EQ (eng.set (p), MBC_OK);
    std::vector<std::vector<float>> io { noise (512, 40, 1.0f), noise (512, 41, 1.0f) };
    ASSERT_EQ (eng.run (io, 512), MBC_OK);

    bool sawZeroState = false;
    for (int block = 0; block < 48000 * 30 / 512; ++block)
    {
        std::vector<std::vector<float>> silence (2, std::vector<float> (512, 0.0f));
        ASSERT_EQ (eng.run (silence, 512), MBC_OK);
        for (auto& ch : silence)
            for (float v : ch)
                ASSERT_NE (std::fpclassify (v), FP_SUBNORMAL) << "block " << block;
        for (int c = 0; c < 2; ++c)
        {
            const MbcCrossover* bank = eng.e->crossovers[c];
            for (int i = 0; i < 3; ++i)
                for (const MbcFilter* f : { bank->nodes[i].lowpass, bank->nodes[i].highpass })
                    for (int s = 0; s < f->count; ++s)
                    {
                        ASSERT_NE (std::fpclassify (f->sections[s].s1), FP_SUBNORMAL);
                        ASSERT_NE (std::fpclassify (f->sections[s].s2), FP_SUBNORMAL);
                        ASSERT_FALSE (std::abs (f->sections[s].s1) > 0 && std::abs (f->sections[s].s1) < FLT_MIN);
                        sawZeroState = sawZeroState || f->sections[s].s1 == 0.0;
                    }
        }
    }
    EXPECT_TRUE (sawZeroState);
}

namespace
{
// Output peak and, for every compressor of both lanes, how far its running
// gain sits above its own static gain (it never should: ratios are >= 1).
float peakOf (const std::vector<std::vector<float>>& io, size_t n)
{
    float peak = 0.0f;
    for (const auto& ch : io)
        for (size_t i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (ch[i]));
    return peak;
}

float worstGainAboveStaticDb (const MbcEngine* e)
{
    float worst = -INFINITY;
    for (MbcCompressor** lane : { e->compressors, e->fadeCompressors })
        for (int b = 0; b < MBC_MAX_BANDS; ++b)
        {
            const MbcCompressor* c = lane[b];
            worst = std::max (worst, 20.0f * std::log10 (c->gain) - c->params.inputGainDb - c->params.outputGainDb);
        }
    return worst;
}
} // namespace

// A band that was idle through a band-count change comes back with a new
// sample rate (one record, mid-chunk): its compressor must carry on from its
// own gain, not from what another lane's compressor last played (which put
// out 1e14 here).
TEST (Engine, ABandBackAfterAHardChangeStartsFromItsOwnGain)
{
    Engine eng;
    auto p = eng.params();
    p.maxBlock = 4096;
    p.inputGainDb = -100.0f;
    p.outputGainDb = -100.0f;
    for (auto& b : p.bands)
        b = MbcBandParams { 24.0f, 1.0f, 24.0f, 10.0f, 50.0f, 0, 0 }; // never compresses
    ASSERT_EQ (eng.set (p), MBC_OK);
    std::vector<std::vector<float>> io { noise (4096, 40, 0.01f), noise (4096, 41, 0.01f) };
    ASSERT_EQ (eng.run (io, 4096), MBC_OK);

    p.inputGainDb = p.outputGainDb = 24.0f; // +72 dB in every band, eased in
    ASSERT_EQ (eng.set (p), MBC_OK);
    io = { noise (4096, 42, 0.01f), noise (4096, 43, 0.01f) };
    ASSERT_EQ (eng.run (io, 4096), MBC_OK);

    p.numBands = 1; // the other lane plays; its idle band 4 still waits at -176 dB
    ASSERT_EQ (eng.set (p), MBC_OK);
    io = { noise (4096, 44, 0.01f), noise (4096, 45, 0.01f) };
    ASSERT_EQ (eng.run (io, 4096), MBC_OK);
    ASSERT_EQ (eng.run (io, 32), MBC_OK); // mid-chunk

    p.numBands = 4;
    p.sampleRate = 44100;
    ASSERT_EQ (eng.set (p), MBC_OK);
    EXPECT_LT (worstGainAboveStaticDb (eng.e), 0.01f);
    io = { noise (4096, 46, 0.01f), noise (4096, 47, 0.01f) };
    ASSERT_EQ (eng.run (io, 4096), MBC_OK);
    EXPECT_LT (peakOf (io, 4096), 0.01f * std::pow (10.0f, 72.0f / 20.0f) * 2.0f);
}

// A bypassed band rests: its compressor does not run, and a record that
// applies at once (a new sample rate, or the first after a reset) moves its
// gain straight to the new static gain. A later hard change that cuts a grid
// chunk short must not put back the gain it rested at before: that left band
// 2 here 48 dB above its settings, and un-bypassing it swelled the output (in
// a host, to thousands).
TEST (Engine, ARestingBandKeepsTheGainARecordAppliedAtOnceGaveIt)
{
    struct Case
    {
        const char* what;
        bool viaReset; // the record applies at once after a reset, not through a new rate
    };
    for (const Case& c : { Case { "new sample rate", false }, Case { "record after a reset", true } })
    {
        SCOPED_TRACE (c.what);
        Engine eng;
        auto p = eng.params();
        p.maxBlock = 4096;
        p.bands[1] = MbcBandParams { 24.0f, 1.0f, 24.0f, 999.0f, 999.0f, 0, 1 }; // bypassed, +24 dB, slow, never compresses
        ASSERT_EQ (eng.set (p), MBC_OK);
        std::vector<std::vector<float>> io { noise (4096, 50, 0.01f), noise (4096, 51, 0.01f) };
        ASSERT_EQ (eng.run (io, 4096), MBC_OK);

        p.bands[1].gainDb = -24.0f; // band 2's static gain falls by 48 dB while it rests
        if (c.viaReset)
            ASSERT_EQ (eng.e->reset (eng.e), MBC_OK);
        else
            p.sampleRate = 44100;
        ASSERT_EQ (eng.set (p), MBC_OK);
        ASSERT_EQ (eng.run (io, 37), MBC_OK); // leaves a grid chunk part-done

        p.sampleRate = p.sampleRate == 44100 ? 96000 : 44100; // a hard change mid-chunk
        ASSERT_EQ (eng.set (p), MBC_OK);
        const MbcCompressor* band2 = eng.e->compressors[1];
        EXPECT_NEAR (20.0f * std::log10 (band2->gain), -24.0f, 0.01f);
        EXPECT_LT (worstGainAboveStaticDb (eng.e), 0.01f);

        p.bands[1].bypass = 0; // back in: it plays at -24 dB, not +24
        ASSERT_EQ (eng.set (p), MBC_OK);
        io = { noise (4096, 52, 0.5f), noise (4096, 53, 0.5f) };
        ASSERT_EQ (eng.run (io, 4096), MBC_OK);
        EXPECT_LT (peakOf (io, 4096), 1.25f); // 0.8-0.9 at -24 dB; above 2 at +24
    }
}

// A seeded walk through everything the plug-in can set (gains, thresholds,
// times, solo, bypass, band count, crossovers, effect amount, sample rate,
// reset, a key) at random block sizes: full-scale input never comes out
// beyond what the largest gains allow, and no compressor runs above its
// static gain.
TEST (Engine, RandomAutomationKeepsEveryGainWithinItsStaticGain)
{
    const int32_t rates[] = { 22050, 44100, 48000, 88200, 96000, 192000 };
    for (unsigned seed : { 1u, 2u })
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        std::mt19937 rng (seed);
        auto uniform = [&] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
        auto below = [&] (int n) { return (int) (rng() % (unsigned) n); };
        Engine eng;
        auto p = eng.params();
        p.maxBlock = 1024;
        ASSERT_EQ (eng.set (p), MBC_OK);
        std::vector<std::vector<float>> io (2, std::vector<float> (1024));
        const std::vector<float> silentKey (1024, 0.0f);
        bool keyOn = false;
        for (int step = 0; step < 6000; ++step)
        {
            if (below (3) == 0)
            {
                for (int k = 1 + below (4); --k >= 0;)
                {
                    auto& band = p.bands[below (4)];
                    switch (below (12))
                    {
                        case 0: band.thresholdDb = uniform (-100.0f, 24.0f); break;
                        case 1: band.ratio = uniform (1.0f, 20.0f); break;
                        case 2: band.gainDb = uniform (-24.0f, 24.0f); break;
                        case 3: band.attackMs = uniform (1.0f, 999.9f); band.releaseMs = uniform (1.0f, 999.9f); break;
                        case 4: band.solo = below (2); band.bypass = below (2); break;
                        case 5: p.inputGainDb = uniform (-100.0f, 24.0f); break;
                        case 6: p.outputGainDb = uniform (-100.0f, 24.0f); break;
                        case 7: case 8: p.numBands = 1 + below (4); break;
                        case 9: p.mix = uniform (0.0f, 100.0f); break;
                        default: p.crossoverHz[below (3)] = std::exp (uniform (std::log (10.0f), std::log (18000.0f)));
                    }
                }
                // Records that apply at once: a new rate, with or without a
                // reset, and the first record after a reset.
                if (below (25) == 0)
                {
                    const int kind = below (3);
                    if (kind < 2)
                        p.sampleRate = rates[below (6)];
                    if (kind > 0)
                        ASSERT_EQ (eng.e->reset (eng.e), MBC_OK);
                }
                if (below (50) == 0) // a silent key comes and goes
                {
                    keyOn = ! keyOn;
                    ASSERT_EQ (eng.e->setKey (eng.e, keyOn ? 2 : 0), MBC_OK);
                }
                auto sorted = p;
                std::sort (std::begin (sorted.crossoverHz), std::end (sorted.crossoverHz));
                ASSERT_EQ (eng.set (sorted), MBC_OK);
                ASSERT_LT (worstGainAboveStaticDb (eng.e), 0.01f) << "after the record of step " << step;
            }
            const int n = 1 + below (below (4) == 0 ? 1024 : 300);
            for (auto& ch : io)
                for (int i = 0; i < n; ++i)
                    ch[(size_t) i] = uniform (-1.0f, 1.0f);
            for (int32_t k = 0; keyOn && k < 2; ++k)
                ASSERT_EQ (eng.e->setKeyChannel (eng.e, k, silentKey.data()), MBC_OK);
            ASSERT_EQ (eng.run (io, n), MBC_OK);
            ASSERT_LT (worstGainAboveStaticDb (eng.e), 0.01f) << "after the block of step " << step;
            ASSERT_LT (peakOf (io, (size_t) n), 4.0e3f * 2.0f) << "step " << step; // +72 dB at most
        }
    }
}

// At unity gains the bands sum to an allpass, whose impulse response has an
// l1 norm of at most 5.45 over all crossover settings: no input within +-1
// can come out larger, however the crossovers move, at any sample rate, with
// crossovers set above Nyquist and the rate changed without a reset.
TEST (Engine, MovingCrossoversNeverRingBeyondWhatTheBandSumAllows)
{
    constexpr float bandSumL1 = 5.45f;
    for (int32_t rate : { 22050, 32000, 44100, 48000 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        std::mt19937 rng ((unsigned) rate);
        auto uniform = [&] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
        auto below = [&] (int n) { return (int) (rng() % (unsigned) n); };
        Engine eng;
        auto p = eng.params();
        p.maxBlock = 1024;
        p.sampleRate = rate;
        for (auto& b : p.bands)
            b.ratio = 1.0f;
        ASSERT_EQ (eng.set (p), MBC_OK);
        std::vector<std::vector<float>> io (2, std::vector<float> (1024));
        int kind = 0, left = 0;
        double phase = 0.0, hz = 440.0;
        float worst = 0.0f;
        for (int step = 0; step < 8000; ++step)
        {
            if (below (5) == 0)
            {
                for (auto& f : p.crossoverHz)
                    f = std::exp (uniform (std::log (10.0f), std::log (18000.0f)));
                std::sort (std::begin (p.crossoverHz), std::end (p.crossoverHz));
                if (below (10) == 0)
                    p.numBands = 1 + below (4);
                if (below (50) == 0)
                    p.sampleRate = below (2) == 0 ? rate : 22050;
                ASSERT_EQ (eng.set (p), MBC_OK);
            }
            // Tones, noise, full-scale square waves and clicks, as a soak feeds.
            const int n = 16 + below (1000);
            for (int i = 0; i < n; ++i)
            {
                if (--left <= 0)
                {
                    kind = below (4);
                    left = 256 + below (16384);
                    hz = 20.0 * std::pow (1000.0, (double) uniform (0.0f, 1.0f));
                }
                phase += hz / p.sampleRate;
                phase -= std::floor (phase);
                const float tone = (float) std::sin (2.0 * 3.141592653589793 * phase);
                const float x = kind == 0 ? tone : kind == 1 ? uniform (-1.0f, 1.0f) : kind == 2 ? (tone >= 0.0f ? 1.0f : -1.0f)
                                                                                           : (left % 997 == 0 ? 1.0f : 0.0f);
                io[0][(size_t) i] = io[1][(size_t) i] = x;
            }
            ASSERT_EQ (eng.run (io, n), MBC_OK);
            worst = std::max (worst, peakOf (io, (size_t) n));
        }
        EXPECT_LT (worst, bandSumL1);
    }
}
