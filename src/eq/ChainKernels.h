#pragma once

#include "EqBand.h"

namespace korvel::chain {

// What a stage reads of one band and the memory it runs it with.
struct StageBand {
    const BandCoefficients* coefficients;
    // One state per channel.
    std::array<BiquadState, 2>* state;
    // Parallel stage only: the weight, and whether the band is fed with (L+R)/2.
    float mixFactor = 0.0f;
    bool midFed = false;
};

// The chain's stages, in place on a block's samples as floats (interleaved when stereo), for
// the listed bands in the listed order; units must be a multiple of 128.

// t = v + sum over the bands, in order, of y * mixFactor.
void RunParallelStage(const StageBand* bands, int count, float* t, int units, int channels);
// The bands one after another.
void RunSeriesStage(const StageBand* bands, int count, float* t, int units, int channels);

} // namespace korvel::chain
