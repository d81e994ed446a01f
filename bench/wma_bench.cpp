// WMA decoding speed as a multiple of real time, and allocations per superframe (expected 0).
#include "WmaFixture.h"
#include "support/TestData.h"
#include "wma/Wmadec_class.h"
#include "wma/wma_test_files.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Heap allocations so far, counted by filter_alloc_count.cpp.
long AllocationCount();

namespace {

using korvel::TWMADEC_class;

void decode_path(benchmark::State& state, const std::string& path) {
    const korvel::wmatest::WmaPackets p = korvel::wmatest::read_packets(path);
    if (!p.ok || p.payloads.empty()) {
        state.SkipWithError("file not readable");
        return;
    }
    auto decoder = std::make_unique<TWMADEC_class>(p.params);
    std::vector<int16_t> out(TWMADEC_class::MAX_SUPERFRAME_BYTES / 2);
    long samples = 0;
    long superframes = 0;
    const long allocations_before = AllocationCount();
    for (auto _ : state) {
        decoder->reset();
        for (size_t i = 0; i < p.payloads.size(); ++i) {
            int bytes = 0;
            decoder->decode_superframe(out.data(), bytes, p.payloads[i].data(), p.length(i));
            samples += bytes / (2 * p.params.nb_channels);
            benchmark::DoNotOptimize(out.data());
        }
        superframes += static_cast<long>(p.payloads.size());
    }
    const long allocations = AllocationCount() - allocations_before;
    const double audio_seconds = double(samples) / p.params.sample_rate;
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
    state.counters["allocs_per_superframe"] =
        superframes ? double(allocations) / double(superframes) : 0.0;
}

// 44.1 kHz stereo 128 kbit/s from a real encoder: variable blocks and the bit reservoir.
void BM_DecodeQuiet44k128k(benchmark::State& state) {
    const std::string path = korvel::test::TestDataFile("wma/quiet-44k-128k.wma");
    if (path.empty()) {
        state.SkipWithError("no wma/quiet-44k-128k.wma (set KORVEL_TEST_DATA)");
        return;
    }
    decode_path(state, path);
}
BENCHMARK(BM_DecodeQuiet44k128k)->Unit(benchmark::kMillisecond);

// 44.1 kHz stereo 128 kbit/s made by ffmpeg (wmav2) from a loud, dense mix of tones across
// the band: many coded coefficients per block.
void BM_DecodeLoud44k128k(benchmark::State& state) {
    const std::string dir = korvel::fixtures::make_fixture_dir();
    korvel::fixtures::WmaFixtureOptions options;
    options.seconds = 10.0;
    // 48 tones spaced by a factor of 1.11 from 55 Hz, so few share an exponent band.
    options.tones_hz.clear();
    for (double f = 55.0; f < 16000.0; f *= 1.11) {
        options.tones_hz.push_back(f);
    }
    options.amplitude = 0.9;
    const korvel::fixtures::WmaFixture fx = korvel::fixtures::make_wma_fixture(options, dir);
    if (fx.ok) {
        decode_path(state, fx.wma_path);
    } else {
        state.SkipWithError(fx.error.c_str());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DecodeLoud44k128k)->Unit(benchmark::kMillisecond);

} // namespace
