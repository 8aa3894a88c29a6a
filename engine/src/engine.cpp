// Multiband compressor engine: one crossover bank per channel, one linked
// compressor per band, processed in place in chunks of 64 samples.
#include "mbc_engine.h"

#include "allocation.h"
#include "engine_parts.h"
#include "gain_math.h"
#include "sample_ops.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

namespace mbc::engine
{

namespace
{

MbcEngineParams defaultRecord()
{
    MbcEngineParams p {};
    p.maxBlock = 64;
    p.numChannels = 2;
    p.sampleRate = 48000;
    p.metering = 0;
    p.mix = 100.0f;
    p.inputGainDb = 0.0f;
    p.outputGainDb = 0.0f;
    p.limit = 0;
    p.numBands = 4;
    for (auto& b : p.bands)
        b = MbcBandParams { 0.0f, 2.0f, 0.0f, 5.0f, 20.0f, 0, 0 };
    p.crossoverHz[0] = 100.0f;
    p.crossoverHz[1] = 1000.0f;
    p.crossoverHz[2] = 5000.0f;
    p.useExternalLevel = 0;
    p.externalLevelDb = 0.0f;
    return p;
}

bool finite (float v) { return std::isfinite (v); }

bool validRecord (const MbcEngineParams& p)
{
    if (p.maxBlock <= 0 || p.numChannels <= 0 || p.sampleRate <= 0)
        return false;
    if (! finite (p.mix) || p.mix < 0.0f || p.mix > 100.0f)
        return false;
    if (! finite (p.inputGainDb) || ! finite (p.outputGainDb) || ! finite (p.externalLevelDb))
        return false;
    if (p.numBands < 1 || p.numBands > MBC_MAX_BANDS)
        return false;
    for (int32_t b = 0; b < p.numBands; ++b)
    {
        const MbcBandParams& band = p.bands[b];
        if (! finite (band.thresholdDb) || ! finite (band.gainDb))
            return false;
        if (! finite (band.ratio) || band.ratio < 1.0f)
            return false;
        if (! finite (band.attackMs) || band.attackMs < 0.001f)
            return false;
        if (! finite (band.releaseMs) || band.releaseMs < 0.001f)
            return false;
    }
    for (int32_t k = 0; k < p.numBands - 1; ++k)
        if (! (p.crossoverHz[k] >= 5.0f && p.crossoverHz[k] <= 20000.0f))
            return false;
    return true;
}

bool crossoversDiffer (const MbcEngineParams& a, const MbcEngineParams& b)
{
    if (a.numBands != b.numBands || a.sampleRate != b.sampleRate)
        return true;
    for (int32_t k = 0; k < a.numBands - 1; ++k)
        if (a.crossoverHz[k] != b.crossoverHz[k])
            return true;
    return false;
}

} // namespace

bool globalsDiffer (const MbcEngineParams& a, const MbcEngineParams& b)
{
    return a.numChannels != b.numChannels || a.sampleRate != b.sampleRate || a.mix != b.mix
        || a.inputGainDb != b.inputGainDb || a.outputGainDb != b.outputGainDb
        || a.useExternalLevel != b.useExternalLevel || a.externalLevelDb != b.externalLevelDb
        || a.numBands != b.numBands;
}

bool bandDiffers (const MbcBandParams& a, const MbcBandParams& b)
{
    return a.thresholdDb != b.thresholdDb || a.ratio != b.ratio || a.gainDb != b.gainDb
        || a.attackMs != b.attackMs || a.releaseMs != b.releaseMs;
}

namespace
{

// Derived values stay within what a compressor accepts, whatever finite record
// produced them (a huge gain sum or a tiny sample rate must not fail the engine).
float clampFinite (float v) { return v > FLT_MAX ? FLT_MAX : (v < -FLT_MAX ? -FLT_MAX : v); }

float clampTime (float samples)
{
    if (! (samples >= 0.001f))
        return 0.001f;
    return samples > FLT_MAX ? FLT_MAX : samples;
}

} // namespace

MbcCompressorParams compressorRecord (const MbcEngineParams& p, int32_t band)
{
    const MbcBandParams& b = p.bands[band];
    const float m = p.mix / 100.0f;
    const float sr = (float) p.sampleRate;
    MbcCompressorParams c {};
    c.numChannels = p.numChannels;
    c.inputGainDb = p.inputGainDb;
    c.outputGainDb = clampFinite ((b.gainDb + p.outputGainDb) * m - (1.0f - m) * p.inputGainDb);
    c.thresholdDb = b.thresholdDb;
    c.ratio = clampFinite (1.0f / (1.0f - (1.0f - 1.0f / b.ratio) * m)); // 1/0 for a ratio near FLT_MAX
    c.attackSamples = clampTime (b.attackMs * sr / 1000.0f);
    c.releaseSamples = clampTime (sr * b.releaseMs / 1000.0f);
    c.useExternalLevel = p.useExternalLevel;
    c.externalLevelDb = clampFinite (p.inputGainDb + p.externalLevelDb);
    return c;
}

// A crossover's highest design, 0.48 of the sample rate. Nearer Nyquist the
// design turns so steeply with frequency that a crossover gliding there (by
// automation, or set above Nyquist at a low rate) threw the filters' state far
// off: bursts of up to +50 dB at unity gains. With 18 kHz the highest
// setting, only rates below 37.5 kHz ever reach it.
constexpr float kCrossoverWTop = 0.96f * 3.14159265f;
static_assert (kCrossoverWTop < MBC_CROSSOVER_W_MAX, "inside the bank's accepted range");

MbcCrossoverParams crossoverRecord (const MbcEngineParams& p, const float* hz)
{
    MbcCrossoverParams x {};
    x.numBands = p.numBands;
    x.maxBlock = MBC_ENGINE_CHUNK;
    for (int32_t k = 0; k < p.numBands - 1; ++k)
    {
        const float w = hz[k] * 6.2831855f / (float) p.sampleRate;
        // Within the bank's accepted range, so no legal record can make it refuse.
        x.w[k] = w < MBC_CROSSOVER_W_MIN ? MBC_CROSSOVER_W_MIN : (w > kCrossoverWTop ? kCrossoverWTop : w);
    }
    return x;
}

bool anySolo (const MbcEngineParams& p)
{
    for (int32_t b = 0; b < p.numBands; ++b)
        if (p.bands[b].solo != 0)
            return true;
    return false;
}

bool bandAudible (const MbcEngineParams& p, int32_t band, bool solo)
{
    return ! solo || p.bands[band].solo != 0;
}

// After each chunk: a non-finite filter state (non-finite input) clears its
// bank, so one bad sample cannot silence the channel for good.
bool sanitiseBank (MbcCrossover* bank, int32_t nodes)
{
    double sum = 0.0; // inf and NaN survive the sum
    for (int32_t i = 0; i < nodes; ++i)
    {
        const MbcFilter* filters[2] = { bank->nodes[i].lowpass, bank->nodes[i].highpass };
        for (const MbcFilter* f : filters)
            for (int32_t s = 0; s < f->count; ++s)
                sum += f->sections[s].s1 * 0.0 + f->sections[s].s2 * 0.0;
    }
    if (sum == 0.0)
        return false;
    bank->reset (bank);
    return true;
}

namespace
{

int32_t configureCompressor (MbcEngine* e, int32_t band)
{
    const MbcCompressorParams c = compressorRecord (e->applied, band);
    MbcCompressor* comp = e->compressors[band];
    return comp->setParameters (comp, &c);
}

int32_t configureBank (MbcEngine* e, int32_t channel)
{
    const MbcCrossoverParams x = crossoverRecord (e->applied, e->applied.crossoverHz);
    MbcCrossover* bank = e->crossovers[channel];
    return bank->setParameters (bank, &x);
}
// A bank with room for every band count, so that later reconfiguration of
// either lane never allocates on the audio thread.
MbcCrossover* createBank (MbcEngine* e)
{
    MbcCrossover* bank = mbcCrossoverCreate (&e->allocator);
    if (bank == nullptr)
        return nullptr;
    MbcCrossoverParams room {};
    room.numBands = MBC_MAX_BANDS;
    room.maxBlock = MBC_ENGINE_CHUNK;
    for (int32_t k = 0; k < MBC_MAX_CROSSOVERS; ++k)
        room.w[k] = 0.01f * (float) (k + 1);
    if (bank->setParameters (bank, &room) != MBC_OK)
    {
        bank->destroy (bank);
        return nullptr;
    }
    return bank;
}

// Crossover banks of both lanes for the applied record; `oldChannels` banks were active before.
int32_t updateCrossovers (MbcEngine* e, bool changed, int32_t oldChannels)
{
    const int32_t channels = e->applied.numChannels;
    const int32_t existing = e->crossoverCount;
    if (channels > e->crossoverCount)
    {
        auto** grown = mbc::growCopy (e->allocator, e->crossovers, e->crossoverCount, channels);
        if (grown == nullptr)
            return MBC_ERR_ALLOC;
        e->crossovers = grown;
        auto** fade = mbc::growCopy (e->allocator, e->fadeCrossovers, e->crossoverCount, channels);
        if (fade == nullptr)
            return MBC_ERR_ALLOC;
        e->fadeCrossovers = fade;
        while (e->crossoverCount < channels)
        {
            // The count covers a slot once both lanes' banks exist.
            MbcCrossover* bank = createBank (e);
            if (bank == nullptr)
                return MBC_ERR_ALLOC;
            e->crossovers[e->crossoverCount] = bank;
            MbcCrossover* other = createBank (e);
            if (other == nullptr)
            {
                bank->destroy (bank);
                e->crossovers[e->crossoverCount] = nullptr;
                return MBC_ERR_ALLOC;
            }
            e->fadeCrossovers[e->crossoverCount++] = other;
        }
        changed = true;
    }

    // Banks that were idle and become active again follow the current record
    // and start from silence, not from the state they were left with.
    const int32_t from = changed ? 0 : (oldChannels < channels ? oldChannels : channels);
    for (int32_t c = from; c < channels; ++c)
    {
        const int32_t r = configureBank (e, c);
        if (r != MBC_OK)
            return r;
    }
    for (int32_t c = oldChannels; c < channels && c < existing; ++c)
    {
        MbcCrossover* bank = e->crossovers[c];
        const int32_t r = bank->reset (bank);
        if (r != MBC_OK)
            return r;
    }
    return MBC_OK;
}

int32_t updateChannelTable (MbcEngine* e)
{
    const int32_t channels = e->applied.numChannels;
    if (channels <= e->channelCapacity)
        return MBC_OK;
    mbc::releaseBlock (e->allocator, e->channels);
    e->channelCapacity = 0;
    e->channels = mbc::allocateZeroed<float*> (e->allocator, channels);
    if (e->channels == nullptr)
        return MBC_ERR_ALLOC;
    e->channelCapacity = channels;
    return MBC_OK;
}

MbcCompressor** createCompressors (MbcEngine* e)
{
    auto** table = mbc::allocateZeroed<MbcCompressor*> (e->allocator, MBC_MAX_BANDS);
    if (table == nullptr)
        return nullptr;
    for (int32_t b = 0; b < MBC_MAX_BANDS; ++b)
        if ((table[b] = mbcCompressorCreate (&e->allocator)) == nullptr)
        {
            for (int32_t k = 0; k < b; ++k)
                table[k]->destroy (table[k]);
            mbc::releaseBlock (e->allocator, table);
            return nullptr;
        }
    return table;
}

int32_t updateCompressors (MbcEngine* e, bool allChanged, const MbcEngineParams& old)
{
    // Both lanes hold a compressor for every possible band from the start.
    if (e->compressors == nullptr)
    {
        if ((e->compressors = createCompressors (e)) == nullptr)
            return MBC_ERR_ALLOC;
        e->compressorCount = MBC_MAX_BANDS;
        allChanged = true;
    }
    if (e->fadeCompressors == nullptr && (e->fadeCompressors = createCompressors (e)) == nullptr)
        return MBC_ERR_ALLOC;

    const int32_t bands = e->applied.numBands;
    for (int32_t b = 0; b < bands; ++b)
    {
        if (! allChanged && ! bandDiffers (e->applied.bands[b], old.bands[b]))
            continue;
        const int32_t r = configureCompressor (e, b);
        if (r != MBC_OK)
            return r;
    }
    // Idle compressors of both lanes keep room for every channel, so a
    // band-count crossfade never allocates.
    for (MbcCompressor** lane : { e->compressors, e->fadeCompressors })
        for (int32_t b = 0; b < MBC_MAX_BANDS; ++b)
            if (lane[b]->channelCapacity < e->applied.numChannels)
            {
                const MbcCompressorParams rec = compressorRecord (e->applied, 0);
                if (const int32_t r = lane[b]->setParameters (lane[b], &rec))
                    return r;
            }
    return MBC_OK;
}

int32_t updateMeterBuffer (MbcEngine* e)
{
    if (e->params.metering == 0)
        return MBC_OK;
    const int64_t samples = (int64_t) e->params.maxBlock * e->params.numChannels;
    if (samples <= e->meterCapacity)
        return MBC_OK;
    mbc::releaseBlock (e->allocator, e->meter);
    e->meterCapacity = 0;
    if (samples > (INT32_MAX - MBC_METER_HEADER_BYTES) / 2) // the frame's byte size must fit in int32
    {
        e->meter = nullptr;
        return MBC_ERR_ALLOC;
    }
    e->meter = (MbcMeterFrame*) (void*) mbc::allocateZeroed<char> (e->allocator, MBC_METER_HEADER_BYTES + 2 * samples);
    if (e->meter == nullptr)
        return MBC_ERR_ALLOC;
    e->meterCapacity = (int32_t) samples;
    return MBC_OK;
}

// Band gain curves of one grid chunk, and a grid chunk of the fading lane's output per channel.
int32_t updateScratch (MbcEngine* e)
{
    const int64_t floats = (int64_t) MBC_ENGINE_CHUNK * (MBC_MAX_BANDS + e->applied.numChannels);
    if (floats <= e->scratchCapacity)
        return MBC_OK;
    mbc::releaseBlock (e->allocator, e->scratch);
    e->scratchCapacity = 0;
    e->scratch = mbc::allocateZeroed<float> (e->allocator, floats);
    if (e->scratch == nullptr)
        return MBC_ERR_ALLOC;
    e->scratchCapacity = (int32_t) floats;
    return MBC_OK;
}

// Applies the applied record at once against the previous one (grows, redesigns, reconfigures).
int32_t apply (MbcEngine* e, const MbcEngineParams& old)
{
    const MbcEngineParams& p = e->applied;
    int32_t r = updateCrossovers (e, crossoversDiffer (p, old), old.numChannels);
    if (r == MBC_OK)
        r = updateChannelTable (e);
    if (r == MBC_OK)
        r = updateCompressors (e, globalsDiffer (p, old), old);
    if (r == MBC_OK)
        r = updateMeterBuffer (e);
    if (r == MBC_OK)
        r = updateScratch (e);
    return r;
}

// The caller's record takes effect now, with no move or crossfade.
int32_t applyNow (MbcEngine* e)
{
    MbcEngineParams old = e->applied;
    for (int32_t k = 0; k < MBC_MAX_CROSSOVERS; ++k)
        old.crossoverHz[k] = e->crossoverNow[k]; // where the banks are, mid-move or not
    settleMotion (e);
    e->applied = e->params;
    e->pending = 0;
    const float sr = (float) e->applied.sampleRate;
    const float ramp = std::round (sr * 0.02f); // 20 ms
    e->rampSamples = ramp < 1.0f ? 1 : (ramp > 1.0e6f ? 1000000 : (int32_t) ramp);
    int32_t r = apply (e, old);
    settleMotion (e);
    // The grid starts afresh: each band's applied gain is its compressor's,
    // also for a resting (bypassed) band whose compressor the record moved.
    for (int32_t b = 0; b < e->applied.numBands && e->compressors != nullptr; ++b)
        e->motion[b].appliedGain = e->compressors[b]->gain;
    // The filters' state belongs to the sample rate it was made at: at a new
    // one it would ring out as a burst (a host resets anyway when it prepares).
    const bool newRate = old.sampleRate != e->applied.sampleRate;
    if (r == MBC_OK)
        r = configureKeyBanks (e, newRate);
    for (int32_t c = 0; c < e->applied.numChannels && newRate && r == MBC_OK; ++c)
        r = e->crossovers[c]->reset (e->crossovers[c]);
    return r;
}

void destroy (MbcEngine* e)
{
    if (e == nullptr)
        return;
    mbc::releaseBlock (e->allocator, e->channels);
    for (MbcCrossover** lane : { e->crossovers, e->fadeCrossovers })
    {
        for (int32_t c = 0; lane != nullptr && c < e->crossoverCount; ++c)
            if (lane[c] != nullptr)
                lane[c]->destroy (lane[c]);
        mbc::releaseBlock (e->allocator, lane);
    }
    for (MbcCompressor** lane : { e->compressors, e->fadeCompressors })
    {
        for (int32_t b = 0; lane != nullptr && b < MBC_MAX_BANDS; ++b)
            if (lane[b] != nullptr)
                lane[b]->destroy (lane[b]);
        mbc::releaseBlock (e->allocator, lane);
    }
    for (int32_t c = 0; c < e->keyCapacity; ++c)
        if (e->keyCrossovers[c] != nullptr)
            e->keyCrossovers[c]->destroy (e->keyCrossovers[c]);
    mbc::releaseBlock (e->allocator, e->keyCrossovers);
    mbc::releaseBlock (e->allocator, e->keys);
    mbc::releaseBlock (e->allocator, e->meter);
    mbc::releaseBlock (e->allocator, e->scratch);
    mbc::destroyObject (e);
}

// Any thread, serialised with process; allocates only when a size grows.
int32_t setParameters (MbcEngine* e, const MbcEngineParams* p)
{
    if (e == nullptr || p == nullptr)
        return MBC_ERR_ALLOC;
    if (e->error != MBC_OK)
        return e->error;
    if (! validRecord (*p))
        return MBC_ERR_INVALID;
    e->params = *p;

    // Before audio flows, and for a new channel count or sample rate, the
    // record applies at once; otherwise at the next grid boundary, eased in.
    const bool hard = e->params.numChannels != e->applied.numChannels || e->params.sampleRate != e->applied.sampleRate;
    if (e->settled != 0 || hard)
        return e->error = applyNow (e);
    int32_t r = updateMeterBuffer (e);
    e->pending = 1;
    if (r == MBC_OK && e->gridPhase == 0)
        r = reconcile (e);
    return e->error = r;
}

int32_t setChannel (MbcEngine* e, int32_t channel, float* samples)
{
    if (e == nullptr || samples == nullptr)
        return MBC_ERR_NULL;
    if (e->error != MBC_OK)
        return e->error;
    if (channel < 0 || channel >= e->params.numChannels)
        return MBC_ERR_INVALID;
    e->channels[channel] = samples;
    return MBC_OK;
}

// Any thread, serialised with process; allocates only when the key grows.
int32_t setKey (MbcEngine* e, int32_t numChannels)
{
    if (e == nullptr)
        return MBC_ERR_NULL;
    if (e->error != MBC_OK)
        return e->error;
    if (numChannels < 0 || numChannels > MBC_MAX_KEY_CHANNELS)
        return MBC_ERR_INVALID;
    if (numChannels == e->keyChannels)
        return MBC_OK;
    if (numChannels > e->keyCapacity)
    {
        auto** keys = mbc::growCopy (e->allocator, e->keys, 0, numChannels);
        if (keys == nullptr)
            return e->error = MBC_ERR_ALLOC;
        e->keys = keys;
        auto** banks = mbc::growCopy (e->allocator, e->keyCrossovers, e->keyCapacity, numChannels);
        if (banks == nullptr)
            return e->error = MBC_ERR_ALLOC;
        e->keyCrossovers = banks;
        while (e->keyCapacity < numChannels)
        {
            if ((e->keyCrossovers[e->keyCapacity] = createBank (e)) == nullptr)
                return e->error = MBC_ERR_ALLOC;
            ++e->keyCapacity;
        }
    }
    // A key that comes on starts from silence at the crossovers in use.
    const int32_t before = e->keyChannels;
    e->keyChannels = numChannels;
    for (int32_t c = 0; c < numChannels; ++c)
        e->keys[c] = nullptr;
    int32_t r = configureKeyBanks (e, false);
    for (int32_t c = before; c < numChannels && r == MBC_OK; ++c)
        r = e->keyCrossovers[c]->reset (e->keyCrossovers[c]);
    return e->error = r;
}

int32_t setKeyChannel (MbcEngine* e, int32_t channel, const float* samples)
{
    if (e == nullptr || samples == nullptr)
        return MBC_ERR_NULL;
    if (e->error != MBC_OK)
        return e->error;
    if (channel < 0 || channel >= e->keyChannels)
        return MBC_ERR_INVALID;
    e->keys[channel] = samples;
    return MBC_OK;
}

float powerDb (float peakSquare) { return 10.0f * std::log10 (peakSquare); }

// One whole grid chunk with nothing moving: the compressors ramp in place
// and the bands are summed. `recordPeaks` keeps each band's peak for a
// partial chunk that follows.
int32_t processChunk (MbcEngine* e, int32_t offset, int32_t n, bool recordPeaks)
{
    const MbcEngineParams& p = e->applied;
    const int32_t channels = p.numChannels;
    const int32_t bands = p.numBands;
    const bool metering = e->params.metering != 0;

    if (recordPeaks)
        for (int32_t b = 0; b < bands; ++b)
            e->motion[b].lastChunkPeak = kPeakFloor;
    for (int32_t c = 0; c < channels; ++c)
    {
        MbcCrossover* bank = e->crossovers[c];
        float** bandBuffers = nullptr;
        const int32_t r = bank->process (bank, e->channels[c] + offset, n, &bandBuffers);
        if (r != MBC_OK)
            return r;
        for (int32_t b = 0; b < bands; ++b)
        {
            e->compressors[b]->setChannel (e->compressors[b], c, bandBuffers[b]);
            if (metering)
                e->bandPeak[b] = mbc::peakSquare (bandBuffers[b], (uint32_t) n, e->bandPeak[b]);
            if (recordPeaks)
                e->motion[b].lastChunkPeak = mbc::peakSquare (bandBuffers[b], (uint32_t) n, e->motion[b].lastChunkPeak);
        }
    }

    const bool solo = anySolo (p);
    for (int32_t b = 0; b < bands; ++b)
    {
        if (p.bands[b].bypass != 0)
            continue;
        MbcCompressor* comp = e->compressors[b];
        const int32_t r = comp->process (comp, (uint32_t) n);
        if (r != MBC_OK)
            return r;
    }

    for (int32_t c = 0; c < channels; ++c)
    {
        float* out = e->channels[c] + offset;
        bool first = true;
        for (int32_t b = 0; b < bands; ++b)
        {
            if (! bandAudible (p, b, solo))
                continue;
            float* band = nullptr;
            e->compressors[b]->getChannel (e->compressors[b], c, &band);
            if (first)
                mbc::copySamples (out, band, n);
            else
                mbc::addInto (out, band, n);
            first = false;
        }
        if (first)
            for (int32_t i = 0; i < n; ++i)
                out[i] = 0.0f;
        if (p.limit != 0)
            mbc::clampToUnit (out, n);
    }

    bool poisoned = false;
    for (int32_t c = 0; c < channels; ++c)
        poisoned = sanitiseBank (e->crossovers[c], bands - 1) || poisoned;
    for (int32_t b = 0; b < bands; ++b)
    {
        float g = 1.0f;
        MbcCompressor* comp = e->compressors[b];
        comp->getCurrentGain (comp, &g);
        if (poisoned || ! std::isfinite (g) || ! (g > 0.0f))
            comp->resetGain (comp);
        e->motion[b].appliedGain = comp->gain;
    }
    return MBC_OK;
}

// The gain change of every band after the last sample of the call.
void updateGainChanges (MbcEngine* e)
{
    const MbcEngineParams& p = e->applied;
    const bool solo = anySolo (p);
    for (int32_t b = 0; b < p.numBands; ++b)
    {
        float& change = e->meter->gainChangeDb[b];
        if (! bandAudible (p, b, solo))
            change = kSilenceDb;
        else if (p.bands[b].bypass != 0)
            change = 0.0f;
        else
            change = 20.0f * std::log10 (e->motion[b].appliedGain) - (p.mix / 100.0f) * (p.inputGainDb + p.outputGainDb);
    }
}

void beginMeterFrame (MbcEngine* e, int32_t n)
{
    const MbcEngineParams& p = e->params;
    MbcMeterFrame* f = e->meter;
    for (int32_t b = 0; b < MBC_MAX_BANDS; ++b)
    {
        f->gainChangeDb[b] = 0.0f;
        f->bandLevelDb[b] = kPeakFloor;
        e->bandPeak[b] = kPeakFloor;
    }
    f->numChannels = p.numChannels;
    f->numSamples = n;
    f->sampleRate = p.sampleRate;
    float peak = kPeakFloor;
    for (int32_t c = 0; c < p.numChannels; ++c)
        peak = mbc::peakSquare (e->channels[c], (uint32_t) n, peak);
    f->inputPeakDb = powerDb (peak);
}

void endMeterFrame (MbcEngine* e, int32_t n)
{
    const MbcEngineParams& p = e->applied;
    MbcMeterFrame* f = e->meter;
    float peak = kPeakFloor;
    for (int32_t c = 0; c < p.numChannels; ++c)
        peak = mbc::peakSquare (e->channels[c], (uint32_t) n, peak);
    f->outputPeakDb = powerDb (peak);
    f->sampleScale = (peak < 1e-6f || n == 0) ? 1.0f / 32767.0f : std::sqrt (peak) / 32767.0f;
    auto* samples = (int16_t*) (void*) ((char*) f + MBC_METER_HEADER_BYTES);
    for (int32_t c = 0; c < p.numChannels; ++c)
        mbc::toInt16 (e->channels[c], n, f->sampleScale, samples + (int64_t) c * n);
    for (int32_t b = 0; b < MBC_MAX_BANDS; ++b)
        f->bandLevelDb[b] = b < p.numBands ? powerDb (e->bandPeak[b]) + p.inputGainDb : kSilenceDb;
}

// Audio thread: never allocates, locks or waits. The call is cut at the
// stream's 64-sample grid, which runs on across calls from the last reset.
int32_t process (MbcEngine* e, int32_t n)
{
    if (e == nullptr)
        return MBC_ERR_NULL;
    if (e->error != MBC_OK)
        return e->error;
    if (n < 0 || n > e->params.maxBlock)
        return MBC_ERR_INVALID;
    for (int32_t c = 0; c < e->params.numChannels; ++c)
        if (e->channels[c] == nullptr)
            return MBC_ERR_NULL;
    for (int32_t c = 0; c < e->keyChannels; ++c)
        if (e->keys[c] == nullptr)
            return MBC_ERR_KEY;

    const bool metering = e->params.metering != 0 && e->meter != nullptr;
    if (metering)
        beginMeterFrame (e, n);
    if (n > 0)
        e->settled = 0;

    // The last whole chunk before a partial one keeps its band peaks: the
    // partial chunk's gain estimate starts from them.
    const bool unaligned = e->gridPhase != 0 || n % MBC_ENGINE_CHUNK != 0;
    int32_t r = MBC_OK;
    int32_t offset = 0;
    while (offset < n && r == MBC_OK)
    {
        if (e->gridPhase % MBC_ENGINE_TICK == 0)
            r = atTick (e);
        if (r != MBC_OK)
            break;
        // Moving crossovers change every tick; otherwise a piece runs to the chunk's end.
        const int32_t room = e->crossoverTicks > 0 ? MBC_ENGINE_TICK - e->gridPhase % MBC_ENGINE_TICK
                                                   : MBC_ENGINE_CHUNK - e->gridPhase;
        const int32_t piece = n - offset < room ? n - offset : room;
        if (piece == MBC_ENGINE_CHUNK && ! motionActive (e) && e->keyChannels == 0)
            r = processChunk (e, offset, piece, unaligned && n - offset - piece < MBC_ENGINE_CHUNK);
        else
            r = processPiece (e, offset, piece);
        offset += piece;
        e->gridPhase = (e->gridPhase + piece) % MBC_ENGINE_CHUNK;
    }

    if (r == MBC_OK && metering)
    {
        updateGainChanges (e);
        endMeterFrame (e, n);
    }

    for (int32_t c = 0; c < e->params.numChannels; ++c)
        e->channels[c] = nullptr;
    for (int32_t c = 0; c < e->keyChannels; ++c)
        e->keys[c] = nullptr;
    e->error = r;
    return r;
}

int32_t reset (MbcEngine* e)
{
    if (e == nullptr)
        return MBC_ERR_NULL;
    if (e->error != MBC_OK)
        return e->error;
    // A record still waiting for the grid applies now, from silence.
    int32_t r = applyNow (e);
    for (int32_t c = 0; c < e->applied.numChannels && r == MBC_OK; ++c)
        r = e->crossovers[c]->reset (e->crossovers[c]);
    for (int32_t c = 0; c < e->keyChannels && r == MBC_OK; ++c)
        r = e->keyCrossovers[c]->reset (e->keyCrossovers[c]);
    for (int32_t b = 0; b < e->applied.numBands && r == MBC_OK; ++b)
    {
        r = e->compressors[b]->resetGain (e->compressors[b]);
        e->motion[b].appliedGain = e->compressors[b]->gain;
        e->motion[b].dynamicDb = 0.0f;
        e->motion[b].lastChunkPeak = kPeakFloor;
    }
    e->settled = 1;
    e->error = r;
    return r;
}

int32_t getMeters (MbcEngine* e, const MbcMeterFrame** frame, int32_t* bytes)
{
    if (e == nullptr || frame == nullptr || bytes == nullptr)
        return MBC_ERR_NULL;
    if (e->error != MBC_OK)
        return e->error;
    *frame = e->meter;
    *bytes = e->meter != nullptr ? MBC_METER_HEADER_BYTES + 2 * e->meter->numChannels * e->meter->numSamples : 0;
    return MBC_OK;
}

} // namespace
} // namespace mbc::engine

MbcEngine* mbcEngineCreateWith (const MbcAllocator* allocator)
{
    using namespace mbc::engine;
    MbcEngine* e = mbc::createObject<MbcEngine> (allocator);
    if (e == nullptr)
        return nullptr;
    e->destroy = destroy;
    e->setParameters = setParameters;
    e->setChannel = setChannel;
    e->process = process;
    e->reset = reset;
    e->getMeters = getMeters;
    e->setKey = setKey;
    e->setKeyChannel = setKeyChannel;

    // Everything is built by applying the default record against an empty engine.
    e->applied.numBands = 0;
    e->params = defaultRecord();
    e->settled = 1;
    if (applyNow (e) != MBC_OK)
    {
        destroy (e);
        return nullptr;
    }
    for (int32_t b = 0; b < MBC_MAX_BANDS; ++b)
        e->motion[b].appliedGain = e->compressors[b]->gain;
    return e;
}

MbcEngine* mbcEngineCreate (void)
{
    // Zero-filled block and null hooks: the whole tree lives in malloc/free.
    return mbcEngineCreateWith (nullptr);
}
