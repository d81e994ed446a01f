#pragma once

#include "ClipCount.h"
#include "EqBand.h"

#include <cstdint>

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

// The normal flow: t = v + sum over the parallel bands, in order, of y * mixFactor, then the
// series bands one after another.
void RunStages(const StageBand* parallel, int parallelCount, const StageBand* series,
               int seriesCount, float* t, int units, int channels);
// The bands one after another.
void RunSeriesStage(const StageBand* bands, int count, float* t, int units, int channels);

// The block's `count` samples of `bytes` (2 or 3) bytes as floats on the 16-bit scale; count
// is a multiple of 128.
void ReadSamples(const uint8_t* block, int bytes, int count, float* t);
// t * volume clipped to the 16-bit range and truncated back into the block. With `clips`, the
// samples of the first `valid` that the clip changes are added to it.
void FinishSamples(uint8_t* block, int bytes, int count, const float* t, float volume, int valid,
                   ClipCount* clips);

// The largest magnitude among the first `count` 16-bit samples into clips->peak, as
// FinishSamples counts it with volume 1 (which clips none of them).
void AddPeak16(const uint8_t* block, int count, ClipCount* clips);

// The instruction sets the kernels are built for. Both give the same bits.
enum class KernelPath { Sse2, Avx2 };

// The path in use: AVX2 where the processor has it, unless KORVEL_SIMD=sse2|avx2 says
// otherwise (avx2 on a processor without it falls back to sse2, with a line on stderr).
KernelPath ActiveKernelPath();
bool KernelPathSupported(KernelPath path);
// Switches every chain of the process to `path`; false (and nothing changes) when the
// processor lacks it. For tests and benchmarks.
bool UseKernelPath(KernelPath path);
const char* KernelPathName(KernelPath path);

// One path's implementation of the functions above.
struct Kernels {
    void (*stages)(const StageBand* parallel, int parallelCount, const StageBand* series,
                   int seriesCount, float* t, int units, int channels);
    void (*series)(const StageBand* bands, int count, float* t, int units, int channels);
    void (*read)(const uint8_t* block, int bytes, int count, float* t);
    void (*finish)(uint8_t* block, int bytes, int count, const float* t, float volume, int valid,
                   ClipCount* clips);
    void (*peak16)(const uint8_t* block, int count, ClipCount* clips);
};
const Kernels& Sse2Kernels();
// Only to be called where the processor has AVX2.
const Kernels& Avx2Kernels();

} // namespace korvel::chain
