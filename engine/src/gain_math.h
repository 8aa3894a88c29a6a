// The band compressor's gain arithmetic, shared by the compressor's own
// process and the engine's grid and motion paths so both give the same gains.
#pragma once

#include "mbc_engine.h"

#include <cstdint>

namespace mbc
{

// Keeps a running gain a positive finite float (within +-400 dB).
float clampGain (float g);

float dbToGain (float db);

// Detector level in dB for a block: the external level, or the block's peak x^2.
float detectorLevelDb (const MbcCompressorParams& p, float peakSquare);

// Per-sample factor that moves `gain` towards the target for a block of n
// samples read at `levelDb` (hard knee, attack while falling, else release).
float gainStep (const MbcCompressorParams& p, float gain, float levelDb, uint32_t n);

// Writes the gain of each of the n samples of a ramp from `gain` by factor g,
// with the exact arithmetic of the compressor's sample loop, and returns the
// gain due for the sample after them. `out` may be null to get the end only.
float rampGains (float gain, float g, uint32_t n, float* out);

} // namespace mbc
