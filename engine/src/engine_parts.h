// Pieces of the multiband engine shared by its configuration (engine.cpp) and
// its grid and motion paths (engine_motion.cpp). Internal to the engine.
#pragma once

#include "mbc_engine.h"

namespace mbc::engine
{

constexpr float kSilenceDb = -200.0f;
constexpr float kPeakFloor = 1e-20f;

MbcCompressorParams compressorRecord (const MbcEngineParams& p, int32_t band);
// The bank record for `p` with its crossovers at `hz` instead (Hz, ascending for ordered bands).
MbcCrossoverParams crossoverRecord (const MbcEngineParams& p, const float* hz);
bool bandAudible (const MbcEngineParams& p, int32_t band, bool anySolo);
bool anySolo (const MbcEngineParams& p);
bool bandDiffers (const MbcBandParams& a, const MbcBandParams& b);
bool globalsDiffer (const MbcEngineParams& a, const MbcEngineParams& b);
// Clears a bank whose filter state went non-finite; true when it had to.
bool sanitiseBank (MbcCrossover* bank, int32_t nodes);

// Motion, grid and crossfades (engine_motion.cpp). All audio-safe: no allocation.
bool motionActive (const MbcEngine* e);
// Ends every move at its target and restarts the grid at the next sample.
void settleMotion (MbcEngine* e);
// Brings `applied` towards `params` at a grid boundary, starting the moves
// and crossfades that hide each change.
int32_t reconcile (MbcEngine* e);
// Work due every MBC_ENGINE_TICK samples of the grid: pending records at a
// chunk boundary, the next step of a crossover move.
int32_t atTick (MbcEngine* e);
// Key banks follow the playing lane's crossovers; `reset` starts them from silence.
int32_t configureKeyBanks (MbcEngine* e, bool reset);
// `n` samples at `offset` of the lent channels, the piece starting `gridPhase`
// samples into its grid chunk (gridPhase + n <= 64).
int32_t processPiece (MbcEngine* e, int32_t offset, int32_t n);

} // namespace mbc::engine
