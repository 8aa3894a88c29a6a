// Radix-2 FFT for power-of-two sizes 1 .. 2^20: context, module in slot 2,
// transform objects. Complex and real-input forward, complex inverse.
//
// Butterflies run on blocks of four complex values held as four real parts
// followed by four imaginary parts; a final pass interleaves them again.
// Twiddle table of a complex size N (N >= 8): for each stage with half-size
// h = 4, 8, ..., N/2, h twiddles e^(-2 pi i j / 2h) in blocks of (4 re, 4 im).
// A real transform of size N adds N/2 separation twiddles e^(-2 pi i k / N),
// interleaved, after the tables of its N/2-point complex transform.
#include "mbc_engine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
typedef float V4 __attribute__ ((vector_size (16)));

constexpr int32_t maxSize = 1 << 20;
constexpr float twoPi = 6.283185307179586f;

inline V4 load4 (const float* p)
{
    V4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void store4 (float* p, V4 v) { std::memcpy (p, &v, sizeof v); }

int32_t bitReverse (int32_t i, int32_t n)
{
    int32_t r = 0;
    for (int32_t bit = 1; bit < n; bit <<= 1)
    {
        r = (r << 1) | (i & 1);
        i >>= 1;
    }
    return r;
}

void* mallocHook (void*, size_t bytes) { return std::malloc (bytes); }
void freeHook (void*, void* block) { std::free (block); }

void* allocateVia (MbcFftContext* c, size_t bytes) { return c->allocate (c->userData, bytes); }

void releaseVia (MbcFftContext* c, void* block)
{
    if (block != nullptr)
        c->release (c->userData, block);
}

int32_t bitReverseEntries (int32_t n) { return n < 4 ? 1 : n / 2; }

// Tables of an n-point complex transform: bit reversal and stage twiddles.
void fillComplexTables (int32_t n, int32_t* rev, float* tw)
{
    const int32_t entries = bitReverseEntries (n);
    for (int32_t i = 0; i < entries; ++i)
        rev[i] = bitReverse (i, n);

    float* t = tw;
    for (int32_t h = 4; h < n; h <<= 1)
    {
        const int32_t step = n / (2 * h); // twiddle j of this stage is W_n^(j*step)
        for (int32_t j = 0; j < h; j += 4)
        {
            for (int32_t l = 0; l < 4; ++l)
            {
                float s, c;
                sincosf (-twoPi * (float) ((j + l) * step) / (float) n, &s, &c);
                t[l] = c;
                t[4 + l] = s;
            }
            t += 8;
        }
    }
}

// n-point complex transform, n >= 1, out separate from in; the inverse uses
// conjugated twiddles.
void complexTransform (const int32_t* rev, const float* tw, int32_t n, const float* in, float* out, bool inverse)
{
    if (n == 1)
    {
        out[0] = in[0];
        out[1] = in[1];
        return;
    }
    if (n == 2)
    {
        const float r0 = in[0], i0 = in[1], r1 = in[2], i1 = in[3];
        out[0] = r0 + r1;
        out[1] = i0 + i1;
        out[2] = r0 - r1;
        out[3] = i0 - i1;
        return;
    }

    // Bit-reversed copy into split blocks; the first two stages inside each block.
    const int32_t half = n / 2;
    for (int32_t b = 0; b < n / 4; ++b)
    {
        float re[4], im[4];
        for (int32_t l = 0; l < 4; ++l)
        {
            const int32_t j = 4 * b + l;
            const int32_t src = j < half ? rev[j] : rev[j - half] + 1;
            re[l] = in[2 * src];
            im[l] = in[2 * src + 1];
        }
        const float r0 = re[0] + re[1], i0 = im[0] + im[1];
        const float r1 = re[0] - re[1], i1 = im[0] - im[1];
        const float r2 = re[2] + re[3], i2 = im[2] + im[3];
        const float r3 = re[2] - re[3], i3 = im[2] - im[3];
        // Multiplying by -i (forward) or +i (inverse).
        const float tr = inverse ? -i3 : i3;
        const float ti = inverse ? r3 : -r3;
        float* blk = out + 8 * b;
        blk[0] = r0 + r2;
        blk[4] = i0 + i2;
        blk[2] = r0 - r2;
        blk[6] = i0 - i2;
        blk[1] = r1 + tr;
        blk[5] = i1 + ti;
        blk[3] = r1 - tr;
        blk[7] = i1 - ti;
    }

    // Remaining stages, four butterflies per step.
    const float* t = tw;
    for (int32_t h = 4; h < n; h <<= 1)
    {
        for (int32_t g = 0; g < n; g += 2 * h)
        {
            for (int32_t j = 0; j < h; j += 4)
            {
                float* a = out + 2 * (g + j);
                float* b = a + 2 * h;
                const V4 wr = load4 (t + 2 * j);
                const V4 wi = inverse ? -load4 (t + 2 * j + 4) : load4 (t + 2 * j + 4);
                const V4 ar = load4 (a), ai = load4 (a + 4);
                const V4 br = load4 (b), bi = load4 (b + 4);
                const V4 xr = wr * br - wi * bi;
                const V4 xi = wr * bi + wi * br;
                store4 (a, ar + xr);
                store4 (a + 4, ai + xi);
                store4 (b, ar - xr);
                store4 (b + 4, ai - xi);
            }
        }
        t += 2 * h;
    }

    // Back to interleaved (re, im) pairs.
    for (int32_t b = 0; b < n / 4; ++b)
    {
        float* blk = out + 8 * b;
        float tmp[8];
        std::memcpy (tmp, blk, sizeof tmp);
        for (int32_t l = 0; l < 4; ++l)
        {
            blk[2 * l] = tmp[l];
            blk[2 * l + 1] = tmp[4 + l];
        }
    }
}

int32_t configure (MbcFft* fft, const MbcFftConfig* config)
{
    if (fft == nullptr || config == nullptr)
        return MBC_ERR_NULL;
    const int32_t n = config->size;
    if (n < 1 || n > maxSize || (n & (n - 1)) != 0)
        return MBC_ERR_INVALID;

    const bool isReal = config->isReal != 0;
    const int32_t m = isReal ? (n > 1 ? n / 2 : 1) : n; // size of the complex transform
    const int32_t revLength = bitReverseEntries (m);
    const int32_t twLength = 2 * n;

    MbcFftContext* context = fft->ops->context;
    if (fft->bitReverseCapacity < revLength)
    {
        releaseVia (context, fft->bitReverse);
        fft->bitReverseCapacity = 0;
        fft->bitReverse = (int32_t*) allocateVia (context, sizeof (int32_t) * (size_t) revLength);
        if (fft->bitReverse == nullptr)
            return MBC_ERR_ALLOC;
        fft->bitReverseCapacity = revLength;
    }
    if (fft->twiddleCapacity < twLength)
    {
        releaseVia (context, fft->twiddles);
        fft->twiddleCapacity = 0;
        fft->twiddles = (float*) allocateVia (context, sizeof (float) * (size_t) twLength);
        if (fft->twiddles == nullptr)
            return MBC_ERR_ALLOC;
        fft->twiddleCapacity = twLength;
    }

    std::memset (fft->twiddles, 0, sizeof (float) * (size_t) twLength);
    fillComplexTables (m, fft->bitReverse, fft->twiddles);
    if (isReal)
    {
        float* sep = fft->twiddles + 2 * m;
        for (int32_t k = 0; k < n / 2; ++k)
            sincosf (-twoPi * (float) k / (float) n, &sep[2 * k + 1], &sep[2 * k]);
    }
    fft->bitReverseLength = revLength;
    fft->twiddleLength = twLength;
    fft->config = *config;
    return MBC_OK;
}

bool tablesPresent (const MbcFft* fft) { return fft->bitReverse != nullptr && fft->twiddles != nullptr; }

int32_t forward (MbcFft* fft, const float* input, float* output)
{
    if (fft == nullptr || input == nullptr || output == nullptr)
        return MBC_ERR_NULL;
    if (! tablesPresent (fft))
        return MBC_ERR_ALLOC;

    const int32_t n = fft->config.size;
    if (fft->config.isReal == 0)
    {
        complexTransform (fft->bitReverse, fft->twiddles, n, input, output, false);
        return MBC_OK;
    }
    if (n == 1)
    {
        output[0] = input[0];
        return MBC_OK;
    }

    // Real input of n samples = m complex values z[k] = x[2k] + i x[2k+1].
    const int32_t m = n / 2;
    complexTransform (fft->bitReverse, fft->twiddles, m, input, output, false);
    const float* w = fft->twiddles + 2 * m;

    const float z0r = output[0], z0i = output[1];
    output[0] = z0r + z0i; // X[0]
    output[1] = z0r - z0i; // X[N/2]

    // X[k] = (Z[k] + conj Z[m-k]) / 2 - i W^k (Z[k] - conj Z[m-k]) / 2, for k and m-k together.
    for (int32_t k = 1; k <= m / 2; ++k)
    {
        const int32_t q = m - k;
        const float ar = output[2 * k], ai = output[2 * k + 1];
        const float br = output[2 * q], bi = output[2 * q + 1];

        // k: A = Z[k], B = conj Z[q]
        const float sr = 0.5f * (ar + br), si = 0.5f * (ai - bi); // (A + B) / 2
        const float dr = 0.5f * (ar - br), di = 0.5f * (ai + bi); // (A - B) / 2
        const float wkr = w[2 * k], wki = w[2 * k + 1];
        // -i W d = -i (wr dr - wi di + i (wr di + wi dr)) = (wr di + wi dr) - i (wr dr - wi di)
        const float xkr = sr + (wkr * di + wki * dr);
        const float xki = si - (wkr * dr - wki * di);

        // q: A' = Z[q] = conj B, B' = conj Z[k] = conj A; so (A'+B')/2 = conj S, (A'-B')/2 = -conj D
        const float wqr = w[2 * q], wqi = w[2 * q + 1];
        const float er = -dr, ei = di; // -conj D
        const float xqr = sr + (wqr * ei + wqi * er);
        const float xqi = -si - (wqr * er - wqi * ei);

        output[2 * k] = xkr;
        output[2 * k + 1] = xki;
        output[2 * q] = xqr;
        output[2 * q + 1] = xqi;
    }
    return MBC_OK;
}

int32_t inverse (MbcFft* fft, const float* input, float* output)
{
    if (fft == nullptr || input == nullptr || output == nullptr)
        return MBC_ERR_NULL;
    if (fft->config.isReal != 0)
        return MBC_ERR_MODE;
    if (! tablesPresent (fft))
        return MBC_ERR_ALLOC;
    complexTransform (fft->bitReverse, fft->twiddles, fft->config.size, input, output, true);
    return MBC_OK;
}

void destroyTransform (MbcFft* fft)
{
    if (fft == nullptr)
        return;
    MbcFftContext* context = fft->ops->context;
    releaseVia (context, fft->bitReverse);
    releaseVia (context, fft->twiddles);
    releaseVia (context, fft);
}

MbcFft* createTransform (MbcFftModule* module)
{
    if (module == nullptr)
        return nullptr;
    MbcFftContext* context = module->transform.context;
    auto* fft = (MbcFft*) allocateVia (context, sizeof (MbcFft));
    if (fft == nullptr)
        return nullptr;
    std::memset (fft, 0, sizeof *fft);
    fft->ops = &module->transform;
    const MbcFftConfig initial { 0, 64 };
    if (module->transform.configure (fft, &initial) != MBC_OK)
    {
        destroyTransform (fft);
        return nullptr;
    }
    return fft;
}

void destroyModule (MbcFftModule* module)
{
    if (module != nullptr)
        releaseVia (module->transform.context, module);
}

MbcFft* createObject (MbcFftContext* context, int32_t moduleIndex)
{
    if (context == nullptr || moduleIndex < 0 || moduleIndex >= MBC_FFT_MODULE_SLOTS)
        return nullptr;
    MbcFftModule* module = context->modules[moduleIndex];
    if (module == nullptr || module->createTransform == nullptr)
        return nullptr;
    return module->createTransform (module);
}

void destroyContext (MbcFftContext* context)
{
    if (context == nullptr)
        return;
    for (MbcFftModule* module : context->modules)
        if (module != nullptr && module->destroyModule != nullptr)
            module->destroyModule (module);
    releaseVia (context, context->ops);
    std::free (context);
}

bool registerModule (MbcFftContext* context)
{
    MbcFftModule*& slot = context->modules[MBC_FFT_MODULE_INDEX];
    if (slot == nullptr)
    {
        slot = (MbcFftModule*) allocateVia (context, sizeof (MbcFftModule));
        if (slot == nullptr)
            return false;
        std::memset (slot, 0, sizeof *slot);
        slot->destroyModule = destroyModule;
        slot->createTransform = createTransform;
        slot->transform.destroyTransform = destroyTransform;
        slot->transform.context = context;
        slot->bitReverse = bitReverse;
    }
    slot->transform.configure = configure;
    slot->transform.forward = forward;
    slot->transform.inverse = inverse;
    return true;
}
} // namespace

MbcFftContext* mbcFftContextCreate (void)
{
    auto* context = (MbcFftContext*) std::calloc (1, sizeof (MbcFftContext));
    if (context == nullptr)
        return nullptr;
    context->allocate = mallocHook;
    context->release = freeHook;
    context->allocateVia = allocateVia;
    context->releaseVia = releaseVia;

    context->ops = (MbcFftContextOps*) allocateVia (context, sizeof (MbcFftContextOps));
    if (context->ops == nullptr)
    {
        destroyContext (context);
        return nullptr;
    }
    std::memset (context->ops, 0, sizeof *context->ops);
    context->ops->destroy = destroyContext;
    context->ops->createObject = createObject;

    if (! registerModule (context))
    {
        destroyContext (context);
        return nullptr;
    }
    return context;
}
