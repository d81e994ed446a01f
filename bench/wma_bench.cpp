// WMA decoding speed as a multiple of real time, and allocations per superframe (expected 0).
#include "Wmadec_class.h"
#include "wma/wma_test_files.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

// Heap allocations so far, counted by filter_alloc_count.cpp.
long AllocationCount();

namespace {

using korvel::TWMADEC_class;

void decode_file(benchmark::State& state, const char* name) {
    const korvel::wmatest::WmaPackets p =
        korvel::wmatest::read_packets(korvel::wmatest::shared_file(name));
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
    decode_file(state, "data/wma/quiet-44k-128k.wma");
}
BENCHMARK(BM_DecodeQuiet44k128k)->Unit(benchmark::kMillisecond);

} // namespace
