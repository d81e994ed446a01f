// One step of the buffer cycle on a WAV source: copy the next block into a device buffer,
// equalize-ahead hook, and the refill when six blocks have gone.
#include "engine/PlaybackEngine.h"
#include "support/ScriptedHost.h"
#include "support/WavBytes.h"

#include <benchmark/benchmark.h>
#include <filesystem>

namespace {

using namespace korvel;

void BM_BufferCycleStep(benchmark::State& state) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "korvel-bench-cycle.wav").string();
    test::WavBytes w;
    w.Header(2, 44100, 16).Data(test::PatternBytes(size_t(PLAYBACK_BUFFER_SIZE) * 4));
    w.Save(path);

    test::ScriptedHost host;
    host.playlist.push_back(path);
    PlaybackEngine engine(host);
    engine.OpenSource(path);
    engine.AllocBuffer();
    engine.RefillPlayBuffer();
    WaveHeader& header = engine.waveHeaders[0]->header;
    for (auto _ : state) {
        engine.FillOutputBlock(&header);
        if (engine.nPlayOffset < engine.nPlayLength) {
            engine.EqualizeBlock(int(engine.nPlayOffset));
        }
        if (engine.nBlocksSent >= engine.nRefillBlocks) {
            if (engine.nPlaybackPos >= engine.nPlaybackFileLen) {
                engine.OpenSource(path); // rewind to keep refilling from the file
                engine.nPlaybackPos = 0;
            }
            engine.RefillPlayBuffer();
        }
        benchmark::DoNotOptimize(header.lpData[0]);
    }
    // Playing time of one block at 44.1 kHz stereo 16-bit.
    state.counters["block_ms"] = 1000.0 * OUTPUT_BLOCK_SIZE / (44100 * 4);
    std::filesystem::remove(path);
}
BENCHMARK(BM_BufferCycleStep)->Unit(benchmark::kMicrosecond);

} // namespace
