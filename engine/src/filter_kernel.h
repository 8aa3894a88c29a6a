// The filter cascade's processing kernels (audio thread: no allocation).
#pragma once

#include "mbc_engine.h"

#include <cstdint>

namespace mbc
{

// Filters `buffer` in place through sections[0 .. count-1].
using CascadeKernel = void (*) (MbcFilterSection* sections, int32_t count, float* buffer, int32_t numSamples);

enum class KernelVariant
{
    best,     // the fastest one this processor runs
    baseline, // x86-64 baseline (SSE2) or the compiler's generic vectors
    avx2Fma   // null where the processor lacks AVX2 and FMA
};

// Six-sample block matrices with four-wide vectors, the recursion for the rest.
CascadeKernel blockKernel (KernelVariant variant);

// The plain transposed direct form II recursion, sample by sample.
void runRecursion (MbcFilterSection* sections, int32_t count, float* buffer, int32_t numSamples);

} // namespace mbc
