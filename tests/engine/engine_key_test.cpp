// The engine's key (sidechain): each band's detector hears that band of the
// key, so a key tone in one band compresses that band alone; a key equal to
// the input gives what internal detection gives; a silent key, no reduction.
#include "mbc_engine.h"
#include "engine/reference_signals.h"
#include "engine/test_allocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Signal = std::vector<float>;
constexpr int32_t kRate = 48000;
constexpr size_t kLength = 48000;

struct KeyedEngine
{
    TestAllocator hooks;
    MbcAllocator allocator = hooks.hooks();
    MbcEngine* e = mbcEngineCreateWith (&allocator);

    explicit KeyedEngine (int soloBand = -1)
    {
        MbcEngineParams p = e->params;
        p.maxBlock = 512;
        p.numChannels = 2;
        p.crossoverHz[0] = 50.0f;
        p.crossoverHz[1] = 2000.0f;
        p.crossoverHz[2] = 8000.0f;
        for (int b = 0; b < 4; ++b)
            p.bands[b] = MbcBandParams { -20.0f, 4.0f, 0.0f, 1.0f, 50.0f, b == soloBand ? 1 : 0, 0 };
        EXPECT_EQ (e->setParameters (e, &p), MBC_OK);
    }

    ~KeyedEngine()
    {
        e->destroy (e);
        EXPECT_TRUE (hooks.live.empty());
    }

    // Stereo audio (both channels `audio`) in blocks of 512; `key` null: key off.
    Signal run (const Signal& audio, const std::vector<Signal>* key)
    {
        EXPECT_EQ (e->setKey (e, key != nullptr ? (int32_t) key->size() : 0), MBC_OK);
        Signal left = audio, right = audio;
        for (size_t at = 0; at < audio.size(); at += 512)
        {
            const int32_t n = (int32_t) std::min<size_t> (512, audio.size() - at);
            e->setChannel (e, 0, left.data() + at);
            e->setChannel (e, 1, right.data() + at);
            for (size_t k = 0; key != nullptr && k < key->size(); ++k)
                EXPECT_EQ (e->setKeyChannel (e, (int32_t) k, (*key)[k].data() + at), MBC_OK);
            EXPECT_EQ (e->process (e, n), MBC_OK);
        }
        return left;
    }
};

Signal tone (double hz, float amplitude)
{
    Signal x (kLength);
    for (size_t i = 0; i < kLength; ++i)
        x[i] = amplitude * (float) std::sin (2.0 * M_PI * hz * (double) i / kRate);
    return x;
}

double rmsDb (const Signal& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) (x.size() - from) + 1e-30);
}

// A 316 Hz key tone at -6 dBFS sits in band 2 (50 Hz - 2 kHz); its leakage into
// bands 1 and 3 stays below their -20 dB threshold.
TEST (EngineKey, KeyToneInBand2ReducesBand2Only)
{
    const Signal music = mbctest::noise (kLength, 3, 0.05f); // below every threshold
    const std::vector<Signal> voice { tone (316.0, 0.5f) };
    const std::vector<Signal> quiet { Signal (kLength, 0.0f) };
    for (int band = 0; band < 4; ++band)
    {
        KeyedEngine withVoice (band), withSilence (band);
        const Signal ducked = withVoice.run (music, &voice);
        const Signal plain = withSilence.run (music, &quiet);
        if (band == 1)
            EXPECT_LT (rmsDb (ducked, 4800), rmsDb (plain, 4800) - 6.0);
        else
            for (size_t i = 0; i < kLength; ++i)
                ASSERT_NEAR (ducked[i], plain[i], 1e-7f) << "band " << band + 1 << " sample " << i;
    }
}

TEST (EngineKey, KeyEqualToTheInputCompressesLikeInternalDetection)
{
    const Signal x = mbctest::noise (kLength, 5, 0.5f);
    KeyedEngine keyed, internal;
    const std::vector<Signal> key { x, x };
    const Signal a = keyed.run (x, &key);
    const Signal b = internal.run (x, nullptr);
    for (size_t i = 0; i < kLength; ++i)
        ASSERT_NEAR (a[i], b[i], 1e-6f) << i;
    EXPECT_LT (rmsDb (b, 0), rmsDb (x, 0) - 3.0); // it does compress
}

TEST (EngineKey, SilentKeyGivesUnityGain)
{
    const Signal x = mbctest::noise (kLength, 6, 0.5f);
    KeyedEngine keyed;
    const std::vector<Signal> quiet { Signal (kLength, 0.0f) };
    const Signal out = keyed.run (x, &quiet);

    // The same engine with nothing to compress: ratio 1 everywhere.
    KeyedEngine open;
    MbcEngineParams p = open.e->params;
    for (auto& b : p.bands)
        b.ratio = 1.0f;
    ASSERT_EQ (open.e->setParameters (open.e, &p), MBC_OK);
    const Signal reference = open.run (x, nullptr);
    for (size_t i = 0; i < kLength; ++i)
        ASSERT_NEAR (out[i], reference[i], 1e-6f) << i;
}

TEST (EngineKey, MissingOrWrongKeyChannelsAreRefusedWithoutHarm)
{
    KeyedEngine k;
    Signal left (64, 0.1f), right (64, 0.1f), key (64, 0.0f);
    ASSERT_EQ (k.e->setKey (k.e, 2), MBC_OK);
    EXPECT_EQ (k.e->setKey (k.e, -1), MBC_ERR_INVALID);
    EXPECT_EQ (k.e->setKey (k.e, MBC_MAX_KEY_CHANNELS + 1), MBC_ERR_INVALID);
    EXPECT_EQ (k.e->setKeyChannel (k.e, 2, key.data()), MBC_ERR_INVALID); // only two key channels
    EXPECT_EQ (k.e->setKeyChannel (k.e, 0, nullptr), MBC_ERR_NULL);

    k.e->setChannel (k.e, 0, left.data());
    k.e->setChannel (k.e, 1, right.data());
    k.e->setKeyChannel (k.e, 0, key.data());
    EXPECT_EQ (k.e->process (k.e, 64), MBC_ERR_KEY); // key channel 1 not lent
    EXPECT_EQ (left[0], 0.1f);                       // nothing touched
    EXPECT_EQ (k.e->error, MBC_OK);                  // and not stored

    // Switching the key off and on again allocates nothing once it has grown.
    const int64_t before = k.hooks.requests;
    for (int32_t count : { 0, 1, 2, 0, 2 })
        ASSERT_EQ (k.e->setKey (k.e, count), MBC_OK);
    EXPECT_EQ (k.hooks.requests, before);
    k.e->setChannel (k.e, 0, left.data());
    k.e->setChannel (k.e, 1, right.data());
    k.e->setKeyChannel (k.e, 0, key.data());
    k.e->setKeyChannel (k.e, 1, key.data());
    EXPECT_EQ (k.e->process (k.e, 64), MBC_OK);
    EXPECT_EQ (k.hooks.requests, before);
}

} // namespace
