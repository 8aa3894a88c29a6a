/*
 * Converts between dB and linear gain and shapes the compressor's gain over a block.
 * detectorLevelDb picks the block's level, gainStep turns that level, the current gain and the
 * parameters into one per-sample factor, and rampGains expands the factor into the gain of each
 * sample. clampGain keeps the running gain inside a range where log10 in gainStep stays finite.
 */
#include "gain_math.h"

#include <cmath>

namespace mbc
{

namespace
{
constexpr float kMinGain = 1.0e-20f;
constexpr float kMaxGain = 1.0e20f;
} // namespace

float clampGain (float g)
{
    // Zero, negative values and NaN all fail this comparison, so each of them maps to kMinGain.
    if (! (g >= kMinGain))
        return kMinGain;
    return g > kMaxGain ? kMaxGain : g;
}

float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

float detectorLevelDb (const MbcCompressorParams& p, float peakSquare)
{
    return p.useExternalLevel != 0 ? p.externalLevelDb : 10.0f * std::log10 (peakSquare);
}

float gainStep (const MbcCompressorParams& p, float gain, float levelDb, uint32_t numSamples)
{
    const float current = 20.0f * std::log10 (gain);
    const float over = levelDb + p.inputGainDb - p.thresholdDb;
    // Hard knee: with the level 10 dB over threshold and ratio 4, the reduction is -10 * 3 / 4 =
    // -7.5 dB.
    const float reduction = over > 0.0f ? -over * (p.ratio - 1.0f) / p.ratio : 0.0f;
    const float target = p.inputGainDb + p.outputGainDb + reduction;
    const float tau = current > target ? p.attackSamples : p.releaseSamples;
    const float n = static_cast<float> (numSamples);
    // A one-pole move covers the fraction 1 - exp(-n / tau) of the dB gap over the block, spread
    // evenly per sample; with n equal to tau that is about 63% of the gap.
    return dbToGain ((1.0f - std::exp (-n / tau)) * (target - current) / n);
}

float rampGains (float gain, float g, uint32_t n, float* out)
{
    // Four running factors advanced by g^4, as the vectorised sample loop does.
    const float g2 = g * g;
    const float g4 = g2 * g2;
    float a[4] = { gain, gain * g, gain * g2, gain * g2 * g };
    uint32_t i = 0;
    // Each lane is multiplied by g^4 per pass, so lane k holds gain * g^(i + k) at the start of
    // every pass.
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
        {
            if (out != nullptr)
                out[i + k] = a[k];
            a[k] *= g4;
        }
    // After the four-wide passes, a[0] equals gain * g^i, so the tail continues the same ramp one
    // factor at a time.
    float r = a[0];
    for (; i < n; ++i)
    {
        if (out != nullptr)
            out[i] = r;
        r *= g;
    }
    return r;
}

} // namespace mbc
