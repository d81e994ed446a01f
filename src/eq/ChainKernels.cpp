// Which kernels the chain runs: chosen once from the processor and KORVEL_SIMD.
#include "ChainKernels.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvel::chain {
namespace {

bool HasAvx2() {
    // Fills the data that __builtin_cpu_supports reads; needed if a static initializer gets here
    // before the compiler runtime has done so. Repeating it is harmless.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

KernelPath FromEnvironment() {
    const KernelPath best = HasAvx2() ? KernelPath::Avx2 : KernelPath::Sse2;
    const char* asked = std::getenv("KORVEL_SIMD");
    // An empty variable counts as unset. The comparisons below are exact, so "AVX2" in capitals
    // ends at the last message and gets the best path.
    if (!asked || !*asked) {
        return best;
    }
    if (std::strcmp(asked, "sse2") == 0) {
        return KernelPath::Sse2;
    }
    if (std::strcmp(asked, "avx2") == 0) {
        if (best == KernelPath::Avx2) {
            return best;
        }
        // Playing on matters more than the setting: the paths give the same bits.
        std::fprintf(stderr, "korvel: KORVEL_SIMD=avx2, but this processor has no AVX2; the "
                             "equalizer uses sse2\n");
        return KernelPath::Sse2;
    }
    std::fprintf(stderr, "korvel: KORVEL_SIMD=%s is neither sse2 nor avx2; the equalizer uses %s\n",
                 asked, KernelPathName(best));
    return best;
}

std::atomic<KernelPath>& Active() {
    // Set on first use, under the language's lock for local statics: the environment is read once
    // and a message printed at most once, even if UseKernelPath comes first and then overwrites
    // the result.
    static std::atomic<KernelPath> path{FromEnvironment()};
    return path;
}

const Kernels& Selected() {
    // Relaxed is enough because the path guards no other data. It is loaded on each call, so a
    // switch between two stages of a block takes effect midway.
    return Active().load(std::memory_order_relaxed) == KernelPath::Avx2 ? Avx2Kernels()
                                                                        : Sse2Kernels();
}

} // namespace

KernelPath ActiveKernelPath() {
    return Active().load();
}

bool KernelPathSupported(KernelPath path) {
    return path == KernelPath::Sse2 || HasAvx2();
}

bool UseKernelPath(KernelPath path) {
    // Keeps Avx2 out of Active() on a processor without it, where Selected() would lead to illegal
    // instructions.
    if (!KernelPathSupported(path)) {
        return false;
    }
    Active().store(path);
    return true;
}

const char* KernelPathName(KernelPath path) {
    return path == KernelPath::Avx2 ? "avx2" : "sse2";
}

void RunStages(const StageBand* parallel, int parallelCount, const StageBand* series,
               int seriesCount, float* t, int units, int channels) {
    Selected().stages(parallel, parallelCount, series, seriesCount, t, units, channels);
}

void RunSeriesStage(const StageBand* bands, int count, float* t, int units, int channels) {
    Selected().series(bands, count, t, units, channels);
}

void ReadSamples(const uint8_t* block, int bytes, int count, float* t) {
    // Arguments pass through unchecked, so the multiple of 128 is the caller's duty.
    Selected().read(block, bytes, count, t);
}

void FinishSamples(uint8_t* block, int bytes, int count, const float* t, float volume, int valid,
                   ClipCount* clips) {
    Selected().finish(block, bytes, count, t, volume, valid, clips);
}

void AddPeak16(const uint8_t* block, int count, ClipCount* clips) {
    Selected().peak16(block, count, clips);
}

} // namespace korvel::chain
