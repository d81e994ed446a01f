#include "NineBands.h"
#include "eq/ChainKernels.h"
#include "eq/Equalizer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using korvel::Equalizer;
using korvel::kEqualizerBlockBytes;
using korvel::bench::BandSetup;
using korvel::bench::Configure;
using korvel::bench::kNineBands;
using korvel::chain::KernelPath;

// Playing time of one 16-bit stereo block at 44,100 Hz.
constexpr double kBlockSeconds = kEqualizerBlockBytes / 4.0 / 44100.0;

std::vector<uint8_t> MusicLikeBlock() {
    std::vector<uint8_t> block(kEqualizerBlockBytes);
    for (int n = 0; n < kEqualizerBlockBytes / 2; ++n) {
        // n counts samples, not frames, so the integer n / 2 gives both channels the same time:
        // samples 6 and 7 are both frame 3. The n % 2 below shifts the second channel's upper tone
        // by one radian. The sum stays within 9000, inside int16_t.
        double t = n / 2 / 44100.0;
        auto v = static_cast<int16_t>(6000.0 * std::sin(2 * M_PI * 220.0 * t) +
                                      3000.0 * std::sin(2 * M_PI * 3100.0 * t + n % 2));
        block[2 * n] = static_cast<uint8_t>(v);
        block[2 * n + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    return block;
}

// Nine series bands: what sox and ffmpeg can run too.
const BandSetup kNineSeries[] = {
    {4, 80.0f, 5.0f, 0.707f, 1},  {5, 150.0f, 3.0f, 1.2f, 1},   {5, 300.0f, -2.0f, 1.2f, 1},
    {5, 600.0f, 3.0f, 1.2f, 1},   {5, 1200.0f, -2.0f, 1.2f, 1}, {5, 2400.0f, 3.0f, 1.2f, 1},
    {5, 4800.0f, -2.0f, 1.2f, 1}, {5, 9000.0f, 3.0f, 1.2f, 1},  {6, 12000.0f, -3.0f, 0.707f, 1},
};

// Blocks equalized in runs of runBytes (playback runs the chain in device periods), timed as
// whole blocks.
void RunBlocks(benchmark::State& state, KernelPath path, Equalizer& eq,
               const korvel::TestFlowSwitches& sw, int runBytes = kEqualizerBlockBytes) {
    if (!korvel::chain::UseKernelPath(path)) {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    std::vector<uint8_t> source = MusicLikeBlock();
    std::vector<uint8_t> block = source;
    double total = 0;
    // Counted as the engine does.
    korvel::ClipCount clips;
    korvel::EqualizerChain chain = eq.chain();
    for (auto _ : state) {
        block = source;
        auto start = std::chrono::steady_clock::now();
        if (runBytes == kEqualizerBlockBytes) {
            eq.EqualizeBlock(block.data(), 4, 2, sw, kEqualizerBlockBytes, &clips);
        } else {
            for (int at = 0; at < kEqualizerBlockBytes; at += runBytes) {
                chain.EqualizeRun(block.data() + at, runBytes, 4, 2, sw, runBytes, &clips);
            }
        }
        auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(block.data());
        double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    double perBlock = total / static_cast<double>(state.iterations());
    state.counters["fraction_of_play_time"] = perBlock / kBlockSeconds;
    state.counters["x_realtime"] = kBlockSeconds / perBlock;
}

// The machine is shared: report the best of several runs beside the mean.
void Repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// Nine active bands, five parallel and four series, normal flow.
void BM_EqualizeBlock_NineBands(benchmark::State& state, KernelPath path) {
    Equalizer eq;
    Configure(eq, kNineBands);
    RunBlocks(state, path, eq, {});
}

// Nine series bands, one wavefront.
void BM_EqualizeBlock_NineSeries(benchmark::State& state, KernelPath path) {
    Equalizer eq;
    Configure(eq, kNineSeries);
    RunBlocks(state, path, eq, {});
}

// All nine bands in series through the test flow with both mix steps.
void BM_EqualizeBlock_TestFlowWorst(benchmark::State& state, KernelPath path) {
    Equalizer eq;
    Configure(eq, kNineBands);
    eq.SetMix({0.5f, -0.25f});
    korvel::TestFlowSwitches sw;
    sw.testFlow = true;
    RunBlocks(state, path, eq, sw);
}

// Start-up state: every level 0.
void BM_EqualizeBlock_Flat(benchmark::State& state, KernelPath path) {
    Equalizer eq;
    Configure(eq, nullptr);
    RunBlocks(state, path, eq, {});
}

// The nine bands in device periods of so many frames (1024 is the 44.1 kHz one), to set beside
// BM_EqualizeBlock_NineBands on the same path.
void BM_EqualizeRuns_NineBands(benchmark::State& state, KernelPath path) {
    Equalizer eq;
    Configure(eq, kNineBands);
    RunBlocks(state, path, eq, {}, int(state.range(0)) * 4);
}

// Each set-up on each kernel path, as "<set-up>/<path>".
const bool kRegistered = [] {
    using Body = void (*)(benchmark::State&, KernelPath);
    const std::pair<const char*, Body> setUps[] = {
        {"BM_EqualizeBlock_NineBands", BM_EqualizeBlock_NineBands},
        {"BM_EqualizeBlock_NineSeries", BM_EqualizeBlock_NineSeries},
        {"BM_EqualizeBlock_TestFlowWorst", BM_EqualizeBlock_TestFlowWorst},
        {"BM_EqualizeBlock_Flat", BM_EqualizeBlock_Flat},
    };
    for (const auto& [name, body] : setUps) {
        for (KernelPath path : {KernelPath::Sse2, KernelPath::Avx2}) {
            const std::string full = std::string(name) + "/" + korvel::chain::KernelPathName(path);
            benchmark::RegisterBenchmark(full.c_str(), body, path)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond)
                ->Apply(Repeated);
        }
    }
    for (KernelPath path : {KernelPath::Sse2, KernelPath::Avx2}) {
        const std::string full =
            std::string("BM_EqualizeRuns_NineBands/") + korvel::chain::KernelPathName(path);
        benchmark::RegisterBenchmark(full.c_str(), BM_EqualizeRuns_NineBands, path)
            ->ArgName("frames")
            ->Arg(128)
            ->Arg(256)
            ->Arg(384)
            ->Arg(768)
            ->Arg(1024)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->Apply(Repeated);
    }
    return true;
}();

} // namespace
