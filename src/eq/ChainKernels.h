#pragma once

#include "EqBand.h"

namespace korvel::chain {

// The chain's stages, in place on a block's samples as floats (interleaved when stereo), for
// the listed bands in the listed order; units must be a multiple of 128.

// t = v + sum over the bands, in order, of y * mixFactor (parallel states).
void RunParallelStage(EqBands& bands, const int* order, int count, float* t, int units,
                      int channels);
// The bands one after another (series states).
void RunSeriesStage(EqBands& bands, const int* order, int count, float* t, int units, int channels);

} // namespace korvel::chain
