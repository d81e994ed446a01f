/*
 * Compares three ways to low-pass a full play buffer of 16-bit stereo noise: block by block
 * through TFFT2_class, through LowPassFill with a filter built the same way, and by direct
 * convolution in the time domain. Each starts from the same noise and reports its speed through
 * ReportRealTime; the first also counts heap allocations per block. The buffer is not refilled
 * between passes, so a later pass works on what the one before left in it.
 */
#include "filter/Fft2_class.h"
#include "filter/LowPassFill.h"
#include "filter/Window_class.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

// Heap allocations so far, counted by filter_alloc_count.cpp.
long AllocationCount();

namespace {

using korvel::LowPassFill;
using korvel::TFFT2_class;
using korvel::TWINDOWS_class;

constexpr std::size_t kPlaybackBufferSize = 442368;
// 110,592 frames, about 2.51 seconds of sound at 44,100 Hz.
constexpr int kFrames = kPlaybackBufferSize / 4;
// Playing time of one full 16-bit stereo play buffer at 44,100 Hz.
constexpr double kBufferSeconds = kFrames / 44100.0;

// The fixed seed gives the three benchmarks the same bytes, so their speeds can be compared.
std::vector<std::uint8_t> NoiseBuffer() {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> buffer(kPlaybackBufferSize);
    for (auto& b : buffer) {
        b = static_cast<std::uint8_t>(byte(rng));
    }
    return buffer;
}

void ReportRealTime(benchmark::State& state) {
    // kBufferSeconds is one pass's worth; the flag multiplies it by the iterations and divides by
    // the elapsed time, so a pass of 10 ms shows as about 250.
    state.counters["x_realtime"] =
        benchmark::Counter(kBufferSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FilterBlockFullBuffer(benchmark::State& state) {
    TFFT2_class filter(-1, 99.0, 0.9);
    auto buffer = NoiseBuffer();
    // A block is half_size() frames of 4 bytes. The division rounds down, so a remainder shorter
    // than a block would not be filtered.
    const int blocks = static_cast<int>(kPlaybackBufferSize / (filter.half_size() * 4));
    long allocations = 0;
    for (auto _ : state) {
        const long before = AllocationCount();
        for (int i = 0; i < blocks; ++i) {
            filter.filter_block(buffer.data() + i * filter.half_size() * 4, 2, i == 0 ? -1 : 1);
        }
        allocations += AllocationCount() - before;
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    ReportRealTime(state);
    state.counters["allocations_per_block"] =
        static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * blocks);
}
BENCHMARK(BM_FilterBlockFullBuffer)->Unit(benchmark::kMillisecond);

void BM_LowPassFillFullBuffer(benchmark::State& state) {
    TFFT2_class filter(-1, 99.0, 0.9);
    auto buffer = NoiseBuffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            LowPassFill(filter, buffer.data(), kPlaybackBufferSize, kPlaybackBufferSize, 1, 2, 16));
        benchmark::ClobberMemory();
    }
    ReportRealTime(state);
}
BENCHMARK(BM_LowPassFillFullBuffer)->Unit(benchmark::kMillisecond);

// The same 255 taps applied sample by sample, both channels, with the same rounding.
void BM_DirectConvolutionFullBuffer(benchmark::State& state) {
    TWINDOWS_class windows;
    windows.design_lowpass(99.0f, 0.1f, 1.0f);
    const std::vector<double> taps(windows.taps().begin(), windows.taps().end());
    const int memory = static_cast<int>(taps.size()) - 1;
    auto buffer = NoiseBuffer();
    // The first 254 entries hold the frames that came before the buffer, zero at the start, and
    // the new samples go behind them. For t = 0 and k = 254 the index memory + t - k is 0, so the
    // sum stays inside the vector.
    std::vector<double> left(memory + kFrames, 0.0);
    std::vector<double> right(memory + kFrames, 0.0);
    for (auto _ : state) {
        for (int t = 0; t < kFrames; ++t) {
            const auto* p = buffer.data() + 4 * t;
            left[memory + t] = static_cast<std::int16_t>(p[0] | (p[1] << 8));
            right[memory + t] = static_cast<std::int16_t>(p[2] | (p[3] << 8));
        }
        // The whole buffer has been unpacked by now, so writing results over it cannot disturb
        // inputs still to be used.
        for (int t = 0; t < kFrames; ++t) {
            double l = 0.0;
            double r = 0.0;
            for (int k = 0; k <= memory; ++k) {
                l += taps[k] * left[memory + t - k];
                r += taps[k] * right[memory + t - k];
            }
            const auto lo = static_cast<std::uint16_t>(korvel::to_sample16(l));
            const auto ro = static_cast<std::uint16_t>(korvel::to_sample16(r));
            auto* p = buffer.data() + 4 * t;
            p[0] = static_cast<std::uint8_t>(lo & 0xFF);
            p[1] = static_cast<std::uint8_t>(lo >> 8);
            p[2] = static_cast<std::uint8_t>(ro & 0xFF);
            p[3] = static_cast<std::uint8_t>(ro >> 8);
        }
        // The last input frames become the next buffer's memory.
        std::copy(left.end() - memory, left.end(), left.begin());
        std::copy(right.end() - memory, right.end(), right.begin());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    ReportRealTime(state);
}
BENCHMARK(BM_DirectConvolutionFullBuffer)->Unit(benchmark::kMillisecond);

} // namespace
