// Band compressor: linked-channel peak detector, hard-knee gain computer and
// exponential gain ballistics, all in single precision.
#include "mbc_engine.h"

#include "allocation.h"
#include "gain_math.h"
#include "sample_ops.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

// The running gain is clamped to a positive finite float so that absurd but
// finite static gains cannot turn it into 0, inf or NaN for good.
using mbc::clampGain;
using mbc::dbToGain;

// Accepts only a positive channel count, a ratio of at least 1, attack and release of at least
// 0.001 samples, and finite threshold, gains and external level; useExternalLevel is not examined.
bool validRecord (const MbcCompressorParams& p)
{
    // Checked in this order; the first failure rejects the record.
    return p.numChannels > 0
        && std::isfinite (p.thresholdDb)
        && std::isfinite (p.ratio) && p.ratio >= 1.0f
        && std::isfinite (p.attackSamples) && p.attackSamples >= 0.001f
        && std::isfinite (p.releaseSamples) && p.releaseSamples >= 0.001f
        && std::isfinite (p.inputGainDb)
        && std::isfinite (p.outputGainDb)
        && std::isfinite (p.externalLevelDb);
}

// Frees only the channel pointer table and the object block; the sample buffers in the table came
// from the caller through setChannel.
void destroy (MbcCompressor* c)
{
    if (c == nullptr)
        return;
    mbc::releaseBlock (c->allocator, c->channels);
    mbc::destroyObject (c);
}

// Any thread; may allocate when numChannels grows. Never on the audio thread
// with a larger channel count than before.
int32_t setParameters (MbcCompressor* c, const MbcCompressorParams* p)
{
    if (c == nullptr || p == nullptr)
        return MBC_ERR_NULL;
    // Once c->error is set, every entry point except destroy returns it unchanged, so a failed
    // allocation leaves the object unusable.
    if (c->error != MBC_OK)
        return c->error;
    if (! validRecord (*p))
        return MBC_ERR_INVALID;

    const MbcCompressorParams old = c->params;
    // The running gain is rescaled by the change in total static gain, (new input + new output) -
    // (old input + old output) dB, so compression already reached carries over; e.g. input 0 to 6
    // dB with output 0 to -2 dB multiplies it by dbToGain(4).
    if (p->inputGainDb != old.inputGainDb || p->outputGainDb != old.outputGainDb)
        c->gain = clampGain (c->gain * dbToGain (p->outputGainDb + (p->inputGainDb - old.inputGainDb) - old.outputGainDb));
    c->params = *p;

    // With enough capacity nothing is allocated, and slots beyond the old channel count keep
    // whatever pointer they last held, null or a buffer from an earlier larger setting.
    if (c->channelCapacity >= p->numChannels)
        return c->error = MBC_OK;

    // The old pointers are forgotten anyway, so the table is released first.
    mbc::releaseBlock (c->allocator, c->channels);
    // The new table is zero-filled, so process reports MBC_ERR_NULL until every slot is set; on
    // failure the new record stays stored and the error becomes sticky.
    c->channels = mbc::allocateZeroed<float*> (c->allocator, p->numChannels);
    c->channelCapacity = c->channels != nullptr ? p->numChannels : 0;
    return c->error = (c->channels != nullptr ? MBC_OK : MBC_ERR_ALLOC);
}

int32_t setChannel (MbcCompressor* c, int32_t index, float* samples)
{
    if (c == nullptr || samples == nullptr)
        return MBC_ERR_NULL;
    if (c->error != MBC_OK)
        return c->error;
    if (index < 0 || index >= c->params.numChannels)
        return MBC_ERR_INVALID;
    // Keeps the caller's pointer; process scales that buffer in place.
    c->channels[index] = samples;
    return MBC_OK;
}

int32_t getChannel (MbcCompressor* c, int32_t index, float** samples)
{
    if (c == nullptr || samples == nullptr)
        return MBC_ERR_NULL;
    if (c->error != MBC_OK)
        return c->error;
    if (index < 0 || index >= c->params.numChannels)
        return MBC_ERR_INVALID;
    *samples = c->channels[index];
    return MBC_OK;
}

int32_t getCurrentGain (MbcCompressor* c, float* gain)
{
    if (c == nullptr || gain == nullptr)
        return MBC_ERR_NULL;
    if (c->error != MBC_OK)
        return c->error;
    *gain = c->gain;
    return MBC_OK;
}

// Multiplies x[i] by gain*g^i and returns gain*g^n; e.g. gain 1, g 0.5, n 6: the four-wide loop
// scales x[0..3] by 1, 0.5, 0.25, 0.125 and leaves a[0] at 1/16, then the tail scales x[4], x[5]
// by 1/16, 1/32 and returns 1/64. With n 0 it returns gain.
float applyRamp (float* x, uint32_t n, float gain, float g)
{
    const float g2 = g * g;
    const float g4 = g2 * g2;
    float a[4] = { gain, gain * g, gain * g2, gain * g2 * g };
    uint32_t i = 0;
#if defined(__SSE2__)
    __m128 av = _mm_loadu_ps (a);
    const __m128 step = _mm_set1_ps (g4);
    for (; i + 4 <= n; i += 4)
    {
        _mm_storeu_ps (x + i, _mm_mul_ps (_mm_loadu_ps (x + i), av));
        av = _mm_mul_ps (av, step);
    }
    _mm_storeu_ps (a, av);
#else
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
        {
            x[i + k] *= a[k];
            a[k] *= g4;
        }
#endif
    float r = a[0];
    for (; i < n; ++i)
    {
        x[i] *= r;
        r *= g;
    }
    return r;
}

// Audio thread: no allocation, no locks.
int32_t process (MbcCompressor* c, uint32_t numSamples)
{
    if (c == nullptr)
        return MBC_ERR_NULL;
    if (c->error != MBC_OK)
        return c->error;
    if (numSamples == 0)
        return MBC_OK;

    const MbcCompressorParams& p = c->params;
    // Checked before any channel is scaled, so a missing buffer leaves all channels untouched;
    // this failure is not stored in c->error.
    for (int32_t ch = 0; ch < p.numChannels; ++ch)
        if (c->channels[ch] == nullptr)
            return MBC_ERR_NULL;

    // Linked detection: each peakSquare call takes the running value, so one level drives every
    // channel; with an external level the scan is skipped and only this floor is passed on.
    float peak = 1.0e-20f;
    if (p.useExternalLevel == 0)
        for (int32_t ch = 0; ch < p.numChannels; ++ch)
            peak = mbc::peakSquare (c->channels[ch], numSamples, peak);
    // g is the per-sample multiplier for this block, chosen by gainStep from the current gain and
    // the detected level.
    const float g = mbc::gainStep (p, c->gain, mbc::detectorLevelDb (p, peak), numSamples);

    float next = c->gain;
    // Every channel gets the same ramp from the same start, so next ends the same for all;
    // validRecord guarantees at least one channel.
    for (int32_t ch = 0; ch < p.numChannels; ++ch)
        next = applyRamp (c->channels[ch], numSamples, c->gain, g);
    c->gain = clampGain (next);
    return c->error = MBC_OK;
}

int32_t resetGain (MbcCompressor* c)
{
    if (c == nullptr)
        return MBC_ERR_NULL;
    if (c->error != MBC_OK)
        return c->error;
    // Drops the compression state and returns to the static input plus output gain.
    c->gain = clampGain (dbToGain (c->params.inputGainDb + c->params.outputGainDb));
    return c->error = MBC_OK;
}

} // namespace

extern "C" MbcCompressor* mbcCompressorCreate (const MbcAllocator* allocator)
{
    MbcCompressor* c = mbc::createObject<MbcCompressor> (allocator);
    if (c == nullptr)
        return nullptr;
    c->destroy = destroy;
    c->setParameters = setParameters;
    c->setChannel = setChannel;
    c->getChannel = getChannel;
    c->getCurrentGain = getCurrentGain;
    c->process = process;
    c->resetGain = resetGain;

    // The zero fill leaves threshold, both gains and the external level at 0 and the internal
    // detector selected.
    c->params.numChannels = 2;
    c->params.ratio = 2.0f;
    c->params.attackSamples = 512.0f;
    c->params.releaseSamples = 2048.0f;
    c->gain = 1.0f;
    // Both slots start null, so process fails with MBC_ERR_NULL until setChannel supplies each
    // channel.
    c->channels = mbc::allocateZeroed<float*> (c->allocator, 2);
    if (c->channels == nullptr)
    {
        destroy (c);
        return nullptr;
    }
    c->channelCapacity = 2;
    return c;
}
