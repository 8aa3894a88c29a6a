// Small sample-buffer loops of the multiband engine (audio thread: no
// allocation, no branches per sample).
#pragma once

#include <cstdint>

namespace mbc
{

// Largest x^2 of the n samples, starting from `peak`; NaN samples are ignored.
float peakSquare (const float* x, uint32_t n, float peak);

// dst[i] += src[i].
void addInto (float* dst, const float* src, int32_t n);

// dst[i] = src[i].
void copySamples (float* dst, const float* src, int32_t n);

// Clamps every sample to [-1, 1].
void clampToUnit (float* x, int32_t n);

// out[i] = x[i] / scale truncated toward zero, limited to +-32767; NaN gives 0.
void toInt16 (const float* x, int32_t n, float scale, int16_t* out);

} // namespace mbc
