/*
 * Halvorine MBC signal-processing engine: the one public header.
 *
 * Plain C99 / C++; no framework includes. Every object is one heap block whose
 * first words are its operation slots (slot 0 is always `destroy`), followed by
 * its allocator triple. Operations return an int32 result code (MBC_OK or a
 * negative MBC_ERR_*) and deliver values through pointer arguments.
 *
 * Threading: objects hold no locks and no atomics; the caller serialises every
 * call on an object tree. `process` slots (and everything they call) never
 * allocate, lock or call the operating system: they are safe on an audio thread.
 *
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#ifndef MBC_ENGINE_H
#define MBC_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Compile-time layout checks that work in C99 and C++. */
#define MBC_CONCAT_(a, b) a##b
#define MBC_CONCAT(a, b) MBC_CONCAT_(a, b)
#define MBC_STATIC_ASSERT(cond, name) typedef char MBC_CONCAT(mbc_static_assert_, name)[(cond) ? 1 : -1]

/* ---------------------------------------------------------------- results */

enum {
    MBC_OK = 0,
    MBC_ERR_ALLOC = -1,    /* a memory request failed */
    MBC_ERR_NULL = -2,     /* a required pointer is null, or a channel needed by process is not set */
    MBC_ERR_INVALID = -3,  /* out of range, not finite, or an index out of bounds */
    MBC_ERR_CAPACITY = -4, /* a caller-supplied output array is too small */
    MBC_ERR_MODE = -5,     /* operation not available in the configured mode */
    MBC_ERR_KEY = -6       /* the key (sidechain) signal is switched on but a key channel was not lent */
};

/* ------------------------------------------------------------- allocation */

/* Memory hooks of an object tree. A null `allocate` means malloc, a null
 * `release` means free. A parent copies its triple into every child, so one
 * pair of hooks serves a whole tree. Never called from a process slot. */
typedef struct MbcAllocator {
    void* (*allocate)(void* userData, size_t bytes);
    void (*release)(void* userData, void* block);
    void* userData;
} MbcAllocator;

/* ----------------------------------------------------------- filter cascade */

/* One second-order section: (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
 * State (transposed direct form II) and the six-sample block matrix are kept
 * in double: crossovers near 10 Hz need it for the bands to sum flat. */
typedef struct MbcFilterSection {
    double b0, b1, b2, a1, a2;
    double s1, s2;
    /* Linear map (s1, s2, x0..x5) -> (y0..y5, s1', s2'): six 4-vectors for
     * y0..y3 from (s1, s2, x0..x3), eight 4-vectors for (y4, y5, s1', s2'). */
    double matrix[56];
} MbcFilterSection;

typedef struct MbcFilter MbcFilter;
struct MbcFilter {
    /* All slots: any thread, one at a time. Only `process` is audio-safe. */
    void (*destroy)(MbcFilter* f);
    int32_t (*process)(MbcFilter* f, float* buffer, int32_t numSamples);
    int32_t (*reset)(MbcFilter* f);
    int32_t (*clear)(MbcFilter* f);
    int32_t (*getTransferFunction)(MbcFilter* f, double* numerator, double* denominator, int32_t* degree);
    int32_t (*getSections)(MbcFilter* f, double* b, double* a, int32_t* count);
    int32_t (*getResponse)(MbcFilter* f, double x, double* re, double* im);
    int32_t (*addButterworthLowpass)(MbcFilter* f, int32_t order, double w);
    int32_t (*addButterworthHighpass)(MbcFilter* f, int32_t order, double w);
    int32_t (*addLinkwitzRileyLowpass)(MbcFilter* f, int32_t order, double w);
    int32_t (*addLinkwitzRileyHighpass)(MbcFilter* f, int32_t order, double w);
    int32_t (*addAllpass)(MbcFilter* f, int32_t order, double w);

    MbcAllocator allocator;
    MbcFilterSection* sections;
    int32_t capacity;
    int32_t count;
    /* private: the processing kernel picked for this processor at creation */
    void (*kernel)(MbcFilterSection* sections, int32_t count, float* buffer, int32_t numSamples);
};

/* Empty cascade. `allocator` may be null (malloc/free). Null when out of memory. */
MbcFilter* mbcFilterCreate(const MbcAllocator* allocator);

/* --------------------------------------------------------- band compressor */

typedef struct MbcCompressorParams {
    int32_t numChannels;    /* > 0 */
    float inputGainDb;      /* finite */
    float outputGainDb;     /* finite */
    float thresholdDb;      /* finite */
    float ratio;            /* >= 1 */
    float attackSamples;    /* >= 0.001: time constant while the gain falls */
    float releaseSamples;   /* >= 0.001: time constant while the gain rises */
    int32_t useExternalLevel;
    float externalLevelDb;  /* finite */
} MbcCompressorParams;

typedef struct MbcCompressor MbcCompressor;
struct MbcCompressor {
    void (*destroy)(MbcCompressor* c);
    int32_t (*setParameters)(MbcCompressor* c, const MbcCompressorParams* p);
    int32_t (*setChannel)(MbcCompressor* c, int32_t index, float* samples);
    int32_t (*getChannel)(MbcCompressor* c, int32_t index, float** samples);
    int32_t (*getCurrentGain)(MbcCompressor* c, float* gain);
    int32_t (*process)(MbcCompressor* c, uint32_t numSamples); /* audio-safe */
    int32_t (*resetGain)(MbcCompressor* c);

    MbcAllocator allocator;
    MbcCompressorParams params;
    int32_t error;           /* sticky */
    int32_t channelCapacity;
    float** channels;        /* lent by the caller */
    float gain;              /* current linear gain */
};

MbcCompressor* mbcCompressorCreate(const MbcAllocator* allocator);

/* ---------------------------------------------------------- crossover bank */

#define MBC_CROSSOVER_MAX_FREQUENCIES 8
#define MBC_CROSSOVER_W_MIN 3.142e-5f
#define MBC_CROSSOVER_W_MAX 3.141f

typedef struct MbcCrossoverParams {
    int32_t numBands;  /* >= 1 */
    int32_t maxBlock;  /* >= 1 */
    float w[MBC_CROSSOVER_MAX_FREQUENCIES]; /* rad/sample, ascending; entries < numBands - 1 used */
} MbcCrossoverParams;

typedef struct MbcCrossoverNode MbcCrossoverNode;
struct MbcCrossoverNode {
    int32_t index;            /* the crossover this node realises */
    MbcCrossoverNode* parent; /* null at the root */
    MbcFilter* lowpass;
    MbcCrossoverNode* low;
    MbcFilter* highpass;
    MbcCrossoverNode* high;
};

typedef struct MbcCrossover MbcCrossover;
struct MbcCrossover {
    void (*destroy)(MbcCrossover* x);
    int32_t (*setParameters)(MbcCrossover* x, const MbcCrossoverParams* p);
    /* audio-safe; *bands receives the band pointer table, valid until the next call */
    int32_t (*process)(MbcCrossover* x, const float* input, int32_t numSamples, float*** bands);
    int32_t (*reset)(MbcCrossover* x);
    int32_t (*getTransferFunction)(MbcCrossover* x, int32_t band, double* numerator, double* denominator, int32_t* degree);
    int32_t (*getSections)(MbcCrossover* x, int32_t band, double* b, double* a, int32_t* count);

    MbcAllocator allocator;
    MbcCrossoverParams params;
    int32_t error;            /* sticky */
    int32_t nodeCount;
    MbcCrossoverNode* nodes;
    MbcCrossoverNode* root;
    int32_t bufferCapacity;   /* samples in bandMemory */
    int32_t bandCapacity;     /* entries in bands */
    float** bands;
    float* bandMemory;
};

MbcCrossover* mbcCrossoverCreate(const MbcAllocator* allocator);

/* ------------------------------------------------------- multiband engine */

#define MBC_MAX_BANDS 4
#define MBC_MAX_CROSSOVERS 3
#define MBC_ENGINE_CHUNK 64
#define MBC_MAX_KEY_CHANNELS 8
#define MBC_ENGINE_TICK 16 /* moving crossovers are redesigned this often */

typedef struct MbcBandParams {
    float thresholdDb;  /* finite */
    float ratio;        /* >= 1 */
    float gainDb;       /* finite: band make-up gain */
    float attackMs;     /* >= 0.001 */
    float releaseMs;    /* >= 0.001 */
    int32_t solo;
    int32_t bypass;
} MbcBandParams;

/* 42 consecutive 4-byte slots; also the layout of one factory program. */
typedef struct MbcEngineParams {
    int32_t maxBlock;      /* slot 0 */
    int32_t numChannels;   /* slot 1 */
    int32_t sampleRate;    /* slot 2, Hz */
    int32_t metering;      /* slot 3 */
    float mix;             /* slot 4, percent 0..100 */
    float inputGainDb;     /* slot 5 */
    float outputGainDb;    /* slot 6 */
    int32_t limit;         /* slot 7 */
    int32_t numBands;      /* slot 8, 1..4 */
    MbcBandParams bands[MBC_MAX_BANDS];       /* slots 9..36 */
    float crossoverHz[MBC_MAX_CROSSOVERS];    /* slots 37..39, 5..20000 */
    int32_t useExternalLevel;                 /* slot 40 */
    float externalLevelDb;                    /* slot 41 */
} MbcEngineParams;

MBC_STATIC_ASSERT(sizeof(MbcEngineParams) == 42 * 4, engine_params_has_42_slots);

/* Meter frame header; `numChannels * numSamples` int16 samples follow at byte
 * 56, channel after channel, each the output sample divided by sampleScale. */
typedef struct MbcMeterFrame {
    float gainChangeDb[MBC_MAX_BANDS]; /* offset 0 */
    float bandLevelDb[MBC_MAX_BANDS];  /* offset 16 */
    float inputPeakDb;                 /* offset 32 */
    float outputPeakDb;                /* offset 36 */
    int32_t sampleRate;                /* offset 40 */
    int32_t numChannels;               /* offset 44 */
    int32_t numSamples;                /* offset 48 */
    float sampleScale;                 /* offset 52 */
} MbcMeterFrame;

#define MBC_METER_HEADER_BYTES 56
MBC_STATIC_ASSERT(sizeof(MbcMeterFrame) == MBC_METER_HEADER_BYTES, meter_header_is_56_bytes);

static inline const int16_t* mbcMeterFrameSamples(const MbcMeterFrame* frame)
{
    return (const int16_t*) (const void*) ((const char*) frame + MBC_METER_HEADER_BYTES);
}

/* A move of one value towards a target along a raised-cosine curve, sample
 * by sample (private to the engine). */
typedef struct MbcRamp {
    float value;    /* value of the last sample processed */
    float from;     /* where the move started */
    float target;
    int32_t length; /* samples of the whole move */
    int32_t left;   /* samples until value == target */
} MbcRamp;

/* What the engine keeps per band between calls (private). */
typedef struct MbcBandMotion {
    MbcRamp trimDb;      /* static-gain change still being eased in, dB, towards 0 */
    MbcRamp audible;     /* 1 heard, 0 soloed out */
    MbcRamp bypassed;    /* 1 bypassed, 0 compressed */
    float chunkPeak;     /* x^2 peak of the current grid chunk so far, all channels */
    float lastChunkPeak; /* x^2 peak of the previous grid chunk */
    float appliedGain;   /* compressor gain due for the next sample */
    float dynamicDb;     /* gain beyond the static gain when the band was last in use */
} MbcBandMotion;

typedef struct MbcEngine MbcEngine;
struct MbcEngine {
    void (*destroy)(MbcEngine* e);
    /* cheap when nothing changed; allocates only when channels, bands or maxBlock grow */
    int32_t (*setParameters)(MbcEngine* e, const MbcEngineParams* p);
    int32_t (*setChannel)(MbcEngine* e, int32_t channel, float* samples);
    int32_t (*process)(MbcEngine* e, int32_t numSamples); /* audio-safe */
    int32_t (*reset)(MbcEngine* e);
    int32_t (*getMeters)(MbcEngine* e, const MbcMeterFrame** frame, int32_t* bytes);
    /* Key (sidechain): with numChannels > 0 each band's detector hears that
     * band of the key, split like the audio; 0 hears the audio itself. Any
     * thread, serialised with process; allocates only when the count grows. */
    int32_t (*setKey)(MbcEngine* e, int32_t numChannels);
    /* Lends key channel `channel` for the next process, like setChannel. */
    int32_t (*setKeyChannel)(MbcEngine* e, int32_t channel, const float* samples);

    MbcAllocator allocator;
    MbcEngineParams params;
    int32_t error;             /* sticky */
    MbcMeterFrame* meter;      /* header + int16 samples */
    int32_t meterCapacity;     /* samples (all channels) */
    float** channels;          /* lent by the caller for the next process */
    int32_t channelCapacity;
    MbcCrossover** crossovers; /* one per channel */
    int32_t crossoverCount;
    MbcCompressor** compressors; /* one per band */
    int32_t compressorCount;
    float bandPeak[MBC_MAX_BANDS]; /* running x^2 peak per band during one process call */

    /* The stream's own 64-sample grid and parameter motion, kept between
     * process calls so every host block size gives the same gains (private). */
    MbcEngineParams applied;   /* the record the objects follow; `params` is the caller's latest */
    int32_t gridPhase;         /* samples of the current grid chunk already processed */
    int32_t settled;           /* nonzero until audio flows after create/reset: changes apply at once */
    int32_t pending;           /* `params` waits for the next grid boundary */
    int32_t rampSamples;       /* length of gain moves and switch crossfades */
    MbcBandMotion motion[MBC_MAX_BANDS];
    float crossoverNow[MBC_MAX_CROSSOVERS];  /* frequencies the banks are designed at, Hz */
    float crossoverStep[MBC_MAX_CROSSOVERS]; /* factor per tick while moving */
    int32_t crossoverTicks;                  /* ticks of MBC_ENGINE_TICK samples left in the move */
    /* A change of band count crossfades from the lane that was playing. */
    MbcCrossover** fadeCrossovers; /* one per channel, like `crossovers` */
    MbcCompressor** fadeCompressors; /* MBC_MAX_BANDS, like `compressors` */
    float fadeWeight[MBC_MAX_BANDS]; /* fixed gain of each band of the fading lane */
    int32_t fadeBands;
    MbcRamp laneFade;          /* weight of the playing lane, 0 -> 1 */
    float* scratch;            /* band gain curves and the fading lane's output */
    int32_t scratchCapacity;   /* floats */
    /* The key (sidechain), split by banks of its own that follow the playing lane. */
    int32_t keyChannels;       /* 0: the detectors hear the audio */
    const float** keys;        /* lent by the caller for the next process */
    MbcCrossover** keyCrossovers;
    int32_t keyCapacity;       /* entries in keys and keyCrossovers */
};

/* Engine with the default record; null when out of memory. */
MbcEngine* mbcEngineCreate(void);
/* The same, with every block of the tree (the engine's own included) taken
 * from `allocator` (null: calloc/free as mbcEngineCreate). */
MbcEngine* mbcEngineCreateWith(const MbcAllocator* allocator);

/* -------------------------------------------------------------------- FFT */

typedef struct MbcFftContext MbcFftContext;
typedef struct MbcFftModule MbcFftModule;
typedef struct MbcFft MbcFft;

typedef struct MbcFftConfig {
    int32_t isReal; /* nonzero: real-input transform */
    int32_t size;   /* N, a power of two in [1, 2^20] */
} MbcFftConfig;

typedef struct MbcFftContextOps {
    void (*destroy)(MbcFftContext* context);
    MbcFft* (*createObject)(MbcFftContext* context, int32_t moduleIndex);
} MbcFftContextOps;

#define MBC_FFT_MODULE_SLOTS 5
#define MBC_FFT_MODULE_INDEX 2

struct MbcFftContext {
    MbcFftContextOps* ops;
    void* (*allocate)(void* userData, size_t bytes);
    void (*release)(void* userData, void* block);
    void* userData;
    void* (*allocateVia)(MbcFftContext* context, size_t bytes);
    void (*releaseVia)(MbcFftContext* context, void* block);
    MbcFftModule* modules[MBC_FFT_MODULE_SLOTS];
};

/* The transform operations as they sit inside a module; a transform points at them. */
typedef struct MbcFftTransformOps {
    int32_t (*configure)(MbcFft* fft, const MbcFftConfig* config);
    int32_t (*forward)(MbcFft* fft, const float* input, float* output); /* audio-safe */
    int32_t (*inverse)(MbcFft* fft, const float* input, float* output); /* audio-safe */
    void (*destroyTransform)(MbcFft* fft);
    MbcFftContext* context;
} MbcFftTransformOps;

struct MbcFftModule {
    void (*destroyModule)(MbcFftModule* module);
    MbcFft* (*createTransform)(MbcFftModule* module);
    MbcFftTransformOps transform; /* configure, forward, inverse, destroyTransform, context */
    int32_t (*bitReverse)(int32_t i, int32_t n);
};

struct MbcFft {
    const MbcFftTransformOps* ops; /* points at the module's `configure` entry */
    MbcFftConfig config;
    int32_t* bitReverse;
    int32_t bitReverseCapacity;
    int32_t bitReverseLength;
    float* twiddles;
    int32_t twiddleCapacity;
    int32_t twiddleLength;
};

/* Context with the FFT module registered in slot 2; null when out of memory. */
MbcFftContext* mbcFftContextCreate(void);

#ifdef __cplusplus
}
#endif

#endif /* MBC_ENGINE_H */
