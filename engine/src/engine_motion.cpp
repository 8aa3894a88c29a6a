// The multiband engine between parameter records and across host blocks:
// partial grid chunks whose gain is estimated and lands exactly where a whole
// chunk would have left it, static gain changes eased in, solo and bypass
// crossfaded, a change of band count crossfaded from the lane that was
// playing, crossovers moved chunk by chunk. Audio thread: no allocation.
#include "engine_parts.h"
#include "gain_math.h"
#include "sample_ops.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace mbc::engine
{

namespace
{

constexpr int32_t kChunk = MBC_ENGINE_CHUNK;
constexpr float kMaxTrimDb = 800.0f; // twice the running gain's own range

void rampSettle (MbcRamp& r, float target)
{
    r.value = r.from = r.target = target;
    r.length = 0;
    r.left = 0;
}

// Value `k` samples into the move: a raised cosine, whose spectrum falls off
// much faster than a straight line's corners.
inline float rampShape (const MbcRamp& r, int32_t k)
{
    if (k >= r.length)
        return r.target;
    const float x = (float) k / (float) r.length;
    return r.from + (r.target - r.from) * 0.5f * (1.0f - std::cos (3.14159265f * x));
}

// Starts a move from the current value; a move already heading there goes on.
void rampTo (MbcRamp& r, float target, int32_t samples)
{
    if (r.target == target && (r.left > 0 || r.value == target))
        return;
    if (r.value == target || samples <= 0)
    {
        rampSettle (r, target);
        return;
    }
    r.from = r.value;
    r.target = target;
    r.length = samples;
    r.left = samples;
}

// A fresh move from `from`, whatever was under way.
void rampFrom (MbcRamp& r, float from, float target, int32_t samples)
{
    rampSettle (r, from);
    rampTo (r, target, samples);
}

// Value at sample i of the coming piece.
inline float rampAt (const MbcRamp& r, int32_t i)
{
    return i < r.left ? rampShape (r, r.length - r.left + i + 1) : r.target;
}

void rampAdvance (MbcRamp& r, int32_t n)
{
    if (r.left == 0)
        return;
    if (n >= r.left)
        rampSettle (r, r.target);
    else
    {
        r.left -= n;
        r.value = rampShape (r, r.length - r.left);
    }
}

bool settledAt (const MbcRamp& r, float v) { return r.left == 0 && r.value == v; }

float staticDb (const MbcCompressorParams& p) { return p.inputGainDb + p.outputGainDb; }

// The band's compressed path is silent now: soloed out or bypassed, with no
// crossfade under way.
bool pathUnheard (const MbcBandMotion& m) { return settledAt (m.audible, 0.0f) || settledAt (m.bypassed, 1.0f); }

bool bandMoving (const MbcBandMotion& m)
{
    return m.trimDb.left > 0 || m.audible.left > 0 || m.bypassed.left > 0;
}

void settleSwitches (MbcEngine* e)
{
    const MbcEngineParams& p = e->applied;
    const bool solo = anySolo (p);
    for (int32_t b = 0; b < MBC_MAX_BANDS; ++b)
    {
        MbcBandMotion& m = e->motion[b];
        rampSettle (m.trimDb, 0.0f);
        rampSettle (m.audible, b >= p.numBands || bandAudible (p, b, solo) ? 1.0f : 0.0f);
        rampSettle (m.bypassed, b < p.numBands && p.bands[b].bypass != 0 ? 1.0f : 0.0f);
    }
}

int32_t configureBanks (MbcEngine* e, MbcCrossover** lane, int32_t count, const float* hz)
{
    const MbcCrossoverParams x = crossoverRecord (e->applied, hz);
    for (int32_t c = 0; c < count; ++c)
        if (const int32_t r = lane[c]->setParameters (lane[c], &x))
            return r;
    return MBC_OK;
}

// Crossovers glide in equal steps of pitch, at least over the ramp time and
// no faster than ten octaves a second, redesigned every tick: each redesign
// then moves the filters so little that the change of their state is inaudible.
void startCrossoverMove (MbcEngine* e)
{
    constexpr double kOctavesPerSecond = 10.0;
    constexpr int32_t kTick = MBC_ENGINE_TICK;
    double octaves = 0.0;
    for (int32_t k = 0; k < MBC_MAX_CROSSOVERS; ++k)
    {
        const float target = e->applied.crossoverHz[k];
        if (! (e->crossoverNow[k] > 0.0f) || k >= e->applied.numBands - 1)
            e->crossoverNow[k] = target;
        octaves = std::max (octaves, std::abs (std::log2 ((double) target / e->crossoverNow[k])));
    }
    const double perTick = kOctavesPerSecond * kTick / e->applied.sampleRate;
    const double needed = std::ceil (std::min (octaves / perTick, 1.0e7));
    const int32_t ticks = std::max ({ 1, (e->rampSamples + kTick - 1) / kTick, (int32_t) needed });
    for (int32_t k = 0; k < MBC_MAX_CROSSOVERS; ++k)
        e->crossoverStep[k] = (float) std::pow ((double) e->applied.crossoverHz[k] / e->crossoverNow[k], 1.0 / ticks);
    e->crossoverTicks = ticks;
}

// The band count changed: the lane that was playing keeps running its bands
// at fixed gains and fades out while the other lane, set up afresh for the
// new count, fades in. Each band's compressor carries on from where that band
// last was, so a band that comes back does not pop.
int32_t switchLanes (MbcEngine* e)
{
    const MbcEngineParams old = e->applied;
    for (int32_t b = 0; b < old.numBands; ++b)
    {
        MbcBandMotion& m = e->motion[b];
        const MbcCompressor* comp = e->compressors[b];
        const float g = m.appliedGain;
        m.dynamicDb = 20.0f * std::log10 (g) - staticDb (comp->params);
        if (! std::isfinite (m.dynamicDb))
            m.dynamicDb = 0.0f;
        const float a = m.audible.value;
        const float y = m.bypassed.value;
        e->fadeWeight[b] = a * ((1.0f - y) * dbToGain (m.trimDb.value) * g + y);
    }
    e->fadeBands = old.numBands;
    std::swap (e->crossovers, e->fadeCrossovers);
    std::swap (e->compressors, e->fadeCompressors);

    e->applied = e->params;
    e->pending = 0;
    const MbcEngineParams& p = e->applied;
    int32_t r = configureBanks (e, e->crossovers, p.numChannels, p.crossoverHz);
    for (int32_t c = 0; c < p.numChannels && r == MBC_OK; ++c)
        r = e->crossovers[c]->reset (e->crossovers[c]);
    for (int32_t k = 0; k < MBC_MAX_CROSSOVERS; ++k)
        e->crossoverNow[k] = p.crossoverHz[k];
    if (r == MBC_OK)
        r = configureKeyBanks (e, true);
    for (int32_t b = 0; b < p.numBands && r == MBC_OK; ++b)
    {
        MbcCompressor* comp = e->compressors[b];
        const MbcCompressorParams rec = compressorRecord (p, b);
        r = comp->setParameters (comp, &rec);
        comp->gain = clampGain (dbToGain (staticDb (rec) + e->motion[b].dynamicDb));
        e->motion[b].appliedGain = comp->gain;
        e->motion[b].lastChunkPeak = kPeakFloor;
    }
    settleSwitches (e);
    e->crossoverTicks = 0;
    rampFrom (e->laneFade, 0.0f, 1.0f, e->rampSamples);
    return r;
}

} // namespace

bool motionActive (const MbcEngine* e)
{
    if (e->laneFade.left > 0 || e->crossoverTicks > 0)
        return true;
    for (const MbcBandMotion& m : e->motion)
        if (bandMoving (m))
            return true;
    return false;
}

void settleMotion (MbcEngine* e)
{
    // A grid chunk cut short: its gain so far becomes the next chunk's start.
    // Only the playing bands have one; an idle band's motion belongs to no
    // compressor of this lane, and its gain must wait as it was.
    if (e->gridPhase != 0 && e->compressors != nullptr)
        for (int32_t b = 0; b < e->applied.numBands; ++b)
            e->compressors[b]->gain = clampGain (e->motion[b].appliedGain);
    e->gridPhase = 0;
    settleSwitches (e);
    rampSettle (e->laneFade, 1.0f);
    e->crossoverTicks = 0;
    for (int32_t k = 0; k < MBC_MAX_CROSSOVERS; ++k)
        e->crossoverNow[k] = e->applied.crossoverHz[k];
}

int32_t reconcile (MbcEngine* e)
{
    const MbcEngineParams& p = e->params;
    const MbcEngineParams old = e->applied;
    if (p.numBands != old.numBands)
        return e->laneFade.left > 0 ? MBC_OK : switchLanes (e); // one band-count crossfade at a time
    e->applied = p;
    e->pending = 0;

    for (int32_t k = 0; k < p.numBands - 1; ++k)
        if (p.crossoverHz[k] != old.crossoverHz[k])
        {
            startCrossoverMove (e);
            break;
        }

    // A band's compressed path that nobody hears (bypassed or soloed out)
    // takes its new gain at once: easing it in would only meet the switch
    // that brings the path back.
    for (int32_t b = 0; b < p.numBands; ++b)
        if (pathUnheard (e->motion[b]))
            rampSettle (e->motion[b].trimDb, 0.0f);

    const bool all = globalsDiffer (p, old);
    const bool solo = anySolo (p);
    for (int32_t b = 0; b < p.numBands; ++b)
    {
        if (! all && ! bandDiffers (p.bands[b], old.bands[b]))
            continue;
        MbcCompressor* comp = e->compressors[b];
        MbcBandMotion& m = e->motion[b];
        const float before = staticDb (comp->params);
        const MbcCompressorParams rec = compressorRecord (p, b);
        if (const int32_t r = comp->setParameters (comp, &rec))
            return r;
        // The compressor jumps by the change of its static gain; the trim
        // takes that jump back and lets it in over the ramp.
        const float delta = staticDb (rec) - before;
        m.appliedGain = comp->gain;
        if (delta != 0.0f && ! pathUnheard (m))
        {
            const float held = std::clamp (m.trimDb.value - delta, -kMaxTrimDb, kMaxTrimDb);
            // A path fading out under bypass or solo keeps the gain it had:
            // easing a large gain in while the path fades out would swell
            // through the crossfade (+46 dB from +72 dB of gain that neither
            // setting plays).
            if (p.bands[b].bypass != 0 || ! bandAudible (p, b, solo))
                rampSettle (m.trimDb, held);
            else
                rampFrom (m.trimDb, held, 0.0f, e->rampSamples);
        }
    }

    for (int32_t b = 0; b < p.numBands; ++b)
    {
        MbcBandMotion& m = e->motion[b];
        const bool heard = bandAudible (p, b, solo) && p.bands[b].bypass == 0;
        rampTo (m.audible, bandAudible (p, b, solo) ? 1.0f : 0.0f, e->rampSamples);
        rampTo (m.bypassed, p.bands[b].bypass != 0 ? 1.0f : 0.0f, e->rampSamples);
        // Called back before its fade-out ended: the gain it held eases in.
        if (heard && m.trimDb.left == 0)
            rampTo (m.trimDb, 0.0f, e->rampSamples);
    }
    return MBC_OK;
}

int32_t atTick (MbcEngine* e)
{
    if (e->gridPhase == 0 && e->pending != 0)
        if (const int32_t r = reconcile (e))
            return r;
    if (e->crossoverTicks <= 0)
        return MBC_OK;
    if (--e->crossoverTicks == 0)
        for (int32_t k = 0; k < MBC_MAX_CROSSOVERS; ++k)
            e->crossoverNow[k] = e->applied.crossoverHz[k];
    else
        for (int32_t k = 0; k < MBC_MAX_CROSSOVERS; ++k)
            e->crossoverNow[k] *= e->crossoverStep[k];
    const int32_t r = configureBanks (e, e->crossovers, e->applied.numChannels, e->crossoverNow);
    return r != MBC_OK ? r : configureKeyBanks (e, false);
}

int32_t configureKeyBanks (MbcEngine* e, bool reset)
{
    int32_t r = configureBanks (e, e->keyCrossovers, e->keyChannels, e->crossoverNow);
    for (int32_t c = 0; c < e->keyChannels && reset && r == MBC_OK; ++c)
        r = e->keyCrossovers[c]->reset (e->keyCrossovers[c]);
    return r;
}

int32_t processPiece (MbcEngine* e, int32_t offset, int32_t n)
{
    const MbcEngineParams& p = e->applied;
    const int32_t channels = p.numChannels;
    const int32_t bands = p.numBands;
    const int32_t phase = e->gridPhase;
    const bool metering = e->params.metering != 0;
    const bool fading = e->laneFade.left > 0;
    float* curves = e->scratch;                                 // per band, one grid chunk
    float* laneOut = e->scratch + MBC_MAX_BANDS * kChunk;       // per channel, one grid chunk

    // The fading lane reads the input before the playing lane overwrites it.
    if (fading)
        for (int32_t c = 0; c < channels; ++c)
        {
            MbcCrossover* bank = e->fadeCrossovers[c];
            float** fb = nullptr;
            if (const int32_t r = bank->process (bank, e->channels[c] + offset, n, &fb))
                return r;
            float* o = laneOut + c * kChunk;
            std::fill (o, o + n, 0.0f);
            for (int32_t b = 0; b < e->fadeBands; ++b)
                if (const float w = e->fadeWeight[b]; w != 0.0f)
                    for (int32_t i = 0; i < n; ++i)
                        o[i] += w * fb[b][i];
        }

    for (int32_t c = 0; c < channels; ++c)
    {
        MbcCrossover* bank = e->crossovers[c];
        float** bb = nullptr;
        if (const int32_t r = bank->process (bank, e->channels[c] + offset, n, &bb))
            return r;
        if (metering)
            for (int32_t b = 0; b < bands; ++b)
                e->bandPeak[b] = mbc::peakSquare (bb[b], (uint32_t) n, e->bandPeak[b]);
    }
    // The detectors hear the key's bands when a key is on, else the audio's.
    const int32_t heard = e->keyChannels > 0 ? e->keyChannels : channels;
    MbcCrossover** detectorBanks = e->keyChannels > 0 ? e->keyCrossovers : e->crossovers;
    for (int32_t c = 0; c < e->keyChannels; ++c)
    {
        MbcCrossover* bank = e->keyCrossovers[c];
        float** kb = nullptr;
        if (const int32_t r = bank->process (bank, e->keys[c] + offset, n, &kb))
            return r;
    }

    // Each band's gain curve for the piece: the compressor's ramp, then the
    // trim, solo and bypass moves.
    const bool whole = phase == 0 && n == kChunk;
    const bool ends = phase + n == kChunk;
    bool silent[MBC_MAX_BANDS] = {};
    for (int32_t b = 0; b < bands; ++b)
    {
        MbcBandMotion& m = e->motion[b];
        MbcCompressor* comp = e->compressors[b];
        float* w = curves + b * kChunk;
        if (settledAt (m.bypassed, 1.0f))
            std::fill (w, w + n, 1.0f); // bypassed: the compressor rests
        else
        {
            const MbcCompressorParams& cp = comp->params;
            if (phase == 0)
            {
                m.chunkPeak = kPeakFloor;
                m.appliedGain = comp->gain;
            }
            if (cp.useExternalLevel == 0)
                for (int32_t c = 0; c < heard; ++c)
                    m.chunkPeak = mbc::peakSquare (detectorBanks[c]->bands[b], (uint32_t) n, m.chunkPeak);
            if (whole)
            {
                const float g = gainStep (cp, comp->gain, detectorLevelDb (cp, m.chunkPeak), kChunk);
                comp->gain = clampGain (rampGains (comp->gain, g, kChunk, w));
                m.appliedGain = comp->gain;
                m.lastChunkPeak = m.chunkPeak;
            }
            else
            {
                // Until the chunk is complete its peak is estimated from what
                // came so far and the chunk before; the rest of the chunk then
                // lands exactly on the gain a whole chunk gives.
                const float peak = ends ? m.chunkPeak : std::max (m.chunkPeak, m.lastChunkPeak);
                const float g = gainStep (cp, comp->gain, detectorLevelDb (cp, peak), kChunk);
                const float end = clampGain (rampGains (comp->gain, g, kChunk, nullptr));
                const float r = (float) std::pow ((double) end / m.appliedGain, 1.0 / (kChunk - phase));
                float a = m.appliedGain;
                for (int32_t i = 0; i < n; ++i)
                {
                    w[i] = a;
                    a *= r;
                }
                if (ends)
                {
                    comp->gain = end;
                    m.appliedGain = end;
                    m.lastChunkPeak = m.chunkPeak;
                }
                else
                    m.appliedGain = clampGain (a);
            }
        }

        silent[b] = settledAt (m.audible, 0.0f);
        if (m.trimDb.left > 0 || m.trimDb.value != 0.0f || m.audible.left > 0 || m.bypassed.left > 0)
            for (int32_t i = 0; i < n; ++i)
            {
                const float t = dbToGain (rampAt (m.trimDb, i));
                const float a = rampAt (m.audible, i);
                const float y = rampAt (m.bypassed, i);
                w[i] = a * ((1.0f - y) * t * w[i] + y);
            }
        rampAdvance (m.trimDb, n);
        rampAdvance (m.audible, n);
        rampAdvance (m.bypassed, n);
    }

    for (int32_t c = 0; c < channels; ++c)
    {
        float* out = e->channels[c] + offset;
        bool first = true;
        for (int32_t b = 0; b < bands; ++b)
        {
            if (silent[b])
                continue;
            const float* x = e->crossovers[c]->bands[b];
            const float* w = curves + b * kChunk;
            if (first)
                for (int32_t i = 0; i < n; ++i)
                    out[i] = x[i] * w[i];
            else
                for (int32_t i = 0; i < n; ++i)
                    out[i] += x[i] * w[i];
            first = false;
        }
        if (first)
            std::fill (out, out + n, 0.0f);
        if (fading)
        {
            const float* o = laneOut + c * kChunk;
            for (int32_t i = 0; i < n; ++i)
            {
                const float f = rampAt (e->laneFade, i);
                out[i] = f * out[i] + (1.0f - f) * o[i];
            }
        }
        if (p.limit != 0)
            mbc::clampToUnit (out, n);
    }
    rampAdvance (e->laneFade, n);

    bool poisoned = false;
    for (int32_t c = 0; c < channels; ++c)
        poisoned = sanitiseBank (e->crossovers[c], bands - 1) || poisoned;
    if (fading)
        for (int32_t c = 0; c < channels; ++c)
            sanitiseBank (e->fadeCrossovers[c], e->fadeBands - 1);
    for (int32_t c = 0; c < e->keyChannels; ++c)
        poisoned = sanitiseBank (e->keyCrossovers[c], bands - 1) || poisoned;
    for (int32_t b = 0; b < bands; ++b)
    {
        MbcCompressor* comp = e->compressors[b];
        MbcBandMotion& m = e->motion[b];
        if (poisoned || ! std::isfinite (comp->gain) || ! (comp->gain > 0.0f) || ! std::isfinite (m.appliedGain)
            || ! (m.appliedGain > 0.0f))
        {
            comp->resetGain (comp);
            m.appliedGain = comp->gain;
        }
    }
    return MBC_OK;
}

} // namespace mbc::engine
