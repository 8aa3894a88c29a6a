// Solo and bypass crossfades that meet a change of the band's gain in the
// same record, as a preset change or a host's automation brings them: the
// output goes from one setting's level to the other's, never beyond both,
// and without a step when the motion ends.
#include "mbc_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr int32_t kRate = 48000;
constexpr float kAmplitude = 0.5f;
constexpr double kToneHz = 200.0; // well inside band 1, below the 2 kHz crossover
constexpr float kLeak = 0.01f * kAmplitude; // what band 2 passes of the tone, at unity

float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

// Band 1's own settings only: the global gains would reach the tone's
// leakage into band 2 (the crossovers fall at 12 dB an octave) as well.
struct Setting
{
    float band1Db = 0.0f;
    bool band1Bypass = false, band2Solo = false;
};

MbcEngineParams record (MbcEngineParams p, const Setting& s)
{
    p.bands[0].gainDb = s.band1Db;
    p.bands[0].bypass = s.band1Bypass ? 1 : 0;
    p.bands[1].solo = s.band2Solo ? 1 : 0;
    return p;
}

// The level at which the tone is heard with this setting (ratio 1: no
// compression, so the band's gain, or unity when bypassed).
float heardGain (const Setting& s)
{
    if (s.band2Solo)
        return 0.0f;
    return s.band1Bypass ? 1.0f : dbToGain (s.band1Db);
}

struct Played
{
    float peak = 0.0f;     // after the first record
    float largestStep = 0.0f;
    float settled = 0.0f;  // peak over the last 100 ms
};

// 200 ms with `from`, then each later setting at its own sample, 400 ms in
// all, in blocks of 100 samples (off the engine's grid of 64).
Played play (const Setting& from, const std::vector<std::pair<int, Setting>>& changes)
{
    MbcEngine* e = mbcEngineCreate();
    auto p = e->params;
    p.sampleRate = kRate;
    p.numChannels = 1;
    p.numBands = 2;
    p.maxBlock = 512;
    p.mix = 100.0f;
    p.crossoverHz[0] = 2000.0f;
    for (auto& b : p.bands)
        b.ratio = 1.0f;
    const auto first = record (p, from);
    EXPECT_EQ (e->setParameters (e, &first), MBC_OK);

    const int start = kRate / 5, total = 2 * start, block = 100;
    std::vector<float> y (total);
    for (int i = 0; i < total; ++i)
        y[i] = kAmplitude * (float) std::sin (2.0 * M_PI * kToneHz * i / kRate);
    size_t next = 0;
    for (int at = 0; at < total; at += block)
    {
        for (; next < changes.size() && changes[next].first <= at; ++next)
        {
            const auto r = record (p, changes[next].second);
            EXPECT_EQ (e->setParameters (e, &r), MBC_OK);
        }
        EXPECT_EQ (e->setChannel (e, 0, y.data() + at), MBC_OK);
        EXPECT_EQ (e->process (e, std::min (block, total - at)), MBC_OK);
    }
    e->destroy (e);

    Played r;
    for (int i = start; i < total; ++i)
    {
        r.peak = std::max (r.peak, std::abs (y[i]));
        r.largestStep = std::max (r.largestStep, std::abs (y[i] - y[i - 1]));
    }
    for (int i = total - kRate / 10; i < total; ++i)
        r.settled = std::max (r.settled, std::abs (y[i]));
    return r;
}
} // namespace

TEST (EngineSwitches, AGainChangeMeetingASwitchStaysWithinBothSettings)
{
    const Setting quiet { -24.0f, false, false };
    const Setting loudBypassed { 24.0f, true, false };
    const Setting loudSoloedOut { 24.0f, false, true };
    const Setting louder { 18.0f, false, false };
    const Setting louderBypassed { 18.0f, true, false };

    struct Case
    {
        const char* what;
        Setting from;
        std::vector<std::pair<int, Setting>> changes;
    };
    const int at = kRate / 5 + 30;
    const Case cases[] = {
        { "bypass on while the gain rises by 48 dB", quiet, { { at, loudBypassed } } },
        { "bypass off while the gain falls by 48 dB", loudBypassed, { { at, quiet } } },
        { "soloed out while the gain rises by 48 dB", quiet, { { at, loudSoloedOut } } },
        { "solo released while the gain falls by 48 dB", loudSoloedOut, { { at, quiet } } },
        { "bypass on with 18 dB more, called back 5 ms later", Setting {}, { { at, louderBypassed }, { at + kRate / 200, louder } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        float largest = heardGain (c.from);
        for (const auto& change : c.changes)
            largest = std::max (largest, heardGain (change.second));
        const Played r = play (c.from, c.changes);
        // The low band passes the tone within a few hundredths of a dB.
        EXPECT_LT (r.peak, 1.1f * kAmplitude * largest + kLeak);
        EXPECT_NEAR (r.settled, kAmplitude * heardGain (c.changes.back().second), 0.05f * kAmplitude * largest + kLeak);
        // The tone's own steepest slope, with room for the crossfades: a gain
        // that lands with a jump when the motion ends shows as a step.
        EXPECT_LT (r.largestStep, (1.5f * kAmplitude * largest + kLeak) * (float) (2.0 * M_PI * kToneHz / kRate));
    }
}
