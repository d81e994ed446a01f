// One step of the buffer cycle on a WAV source: copy the next block into a device buffer and
// the refill when six blocks have gone (the device's thread equalizes what it plays); fills;
// nine bands played in real time to the paced capture device.
#include "NineBands.h"
#include "engine/DeviceChain.h"
#include "engine/PlaybackEngine.h"
#include "engine/WavReader.h"
#include "mp3/Mp3Fill.h"
#include "support/ScriptedHost.h"
#include "support/WavBytes.h"

#include <benchmark/benchmark.h>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace korvel {

// Steps the buffer cycle as a returned device buffer would, without a device.
class BufferCycleProbe {
public:
    explicit BufferCycleProbe(PlaybackEngine& engine, const std::string& path)
        : engine_(engine), path_(path) {
        engine_.Load(path_);
        engine_.AllocBuffer();
        engine_.RefillPlayBuffer();
    }
    WaveHeader& Header() { return engine_.waveHeaders[0]->header; }
    void Step() {
        PlaybackEngine& e = engine_;
        e.FillOutputBlock(&Header());
        if (e.nBlocksSent >= e.nRefillBlocks) {
            if (e.nPlaybackPos >= e.nPlaybackFileLen) {
                e.Load(path_); // rewind to keep refilling from the file
                e.nPlaybackPos = 0;
            }
            e.RefillPlayBuffer();
        }
    }

private:
    PlaybackEngine& engine_;
    std::string path_;
};

} // namespace korvel

namespace {

using namespace korvel;

void BM_BufferCycleStep(benchmark::State& state) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "korvel-bench-cycle.wav").string();
    test::WavBytes w;
    w.Header(2, 44100, 16).Data(test::PatternBytes(size_t(PLAYBACK_BUFFER_SIZE) * 4));
    w.Save(path);

    test::ScriptedHost host;
    Equalizer equalizer;
    PlaybackEngine engine(host, equalizer);
    BufferCycleProbe cycle(engine, path);
    WaveHeader& header = cycle.Header();
    for (auto _ : state) {
        cycle.Step();
        benchmark::DoNotOptimize(header.lpData[0]);
    }
    // Playing time of one block at 44.1 kHz stereo 16-bit.
    state.counters["block_ms"] = 1000.0 * OUTPUT_BLOCK_SIZE / (44100 * 4);
    std::filesystem::remove(path);
}
BENCHMARK(BM_BufferCycleStep)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// One full MP3 fill of the play buffer (442,368 bytes of PCM), decoded from a 128 kbit/s file.
void BM_Mp3FullFill(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string wav = (dir / "korvel-bench-fill.wav").string();
    const std::string mp3 = (dir / "korvel-bench-fill.mp3").string();
    test::WavBytes w;
    w.Header(2, 44100, 16).Data(test::PatternBytes(size_t(44100) * 4 * 30));
    w.Save(wav);
    if (std::system(("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'").c_str()) != 0) {
        state.SkipWithError("lame is not available");
        return;
    }
    std::vector<uint8_t> input(INPUT_BUFFER_SIZE), play(PLAY_BUFFER_ALLOCATION),
        carry(CARRY_BUFFER_SIZE);
    const Mp3FillBuffers buffers{input.data(), play.data(), carry.data()};
    Mp3Fill fill([](const std::string&) {});
    std::FILE* file = nullptr;
    int64_t position = 0;
    int64_t expected = 0;
    auto start = [&] {
        if (file != nullptr) {
            std::fclose(file);
        }
        file = std::fopen(mp3.c_str(), "rb");
        position = 0;
        expected = INT32_MAX;
        return fill.FirstFill(
            [&](uint8_t* b, int n) { return int(std::fread(b, 1, size_t(n), file)); }, buffers,
            Mp3FillCaller::Play, {}, position, expected);
    };
    int n = start();
    double bytes = 0;
    for (auto _ : state) {
        if (n < PLAYBACK_BUFFER_SIZE) {
            state.PauseTiming();
            n = start();
            state.ResumeTiming();
        }
        position += n;
        n = fill.Refill(buffers, position, expected);
        bytes += n;
    }
    std::fclose(file);
    state.counters["x_realtime"] =
        benchmark::Counter(bytes / (44100 * 4), benchmark::Counter::kIsRate);
    std::filesystem::remove(wav);
    std::filesystem::remove(mp3);
}
BENCHMARK(BM_Mp3FullFill)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {

// One full WAV fill of the play buffer from memory, by coding: 16-bit as it is, and the codings
// converted to 16 bits as they are read. The argument is the format tag and bits per sample.
void BM_WavFill(benchmark::State& state) {
    const auto tag = uint16_t(state.range(0));
    const auto bits = uint16_t(state.range(1));
    const size_t frames = PLAYBACK_BUFFER_SIZE / 4;
    test::WavBytes w;
    w.Header(2, 44100, bits).Data(test::PatternBytes(frames * 2 * bits / 8));
    w.bytes[20] = uint8_t(tag);
    std::vector<uint8_t> buffer(PLAY_BUFFER_ALLOCATION);
    double bytes = 0;
    for (auto _ : state) {
        WavReader reader(SpanSource(w.bytes), [](const std::string&) {});
        WaveFormatEx wfx;
        WavData data;
        reader.ReadFormat(wfx);
        reader.ReadDataHeader(data);
        const int n = reader.ReadSamples(buffer.data(), PLAYBACK_BUFFER_SIZE);
        benchmark::DoNotOptimize(buffer[size_t(n) / 2]);
        bytes += n;
    }
    state.counters["x_realtime"] =
        benchmark::Counter(bytes / (44100 * 4), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WavFill)
    ->ArgNames({"tag", "bits"})
    ->Args({1, 8})
    ->Args({1, 16})
    ->Args({1, 24})
    ->Args({1, 32})
    ->Args({3, 32})
    ->Args({6, 8})
    ->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Nine bands played for so many seconds to the paced capture device, in device periods of
// KORVEL_PERIOD_MS (default: the player's): how often the device's thread handed a period after
// the last one had played out, and the share of a core the whole process took meanwhile
// (refills, the chain on the device's thread, the capture's writes). bench/paced_playback.sh
// runs it under load.
void BM_PacedPlayback(benchmark::State& state) {
    const auto seconds = int(state.range(0));
    const auto dir = std::filesystem::temp_directory_path();
    const std::string path = (dir / "korvel-bench-paced.wav").string();
    const std::string capture = (dir / "korvel-bench-paced-capture.wav").string();
    test::WavBytes w;
    w.Header(2, 44100, 16).Data(test::PatternBytes(size_t(44100) * 4 * size_t(seconds + 5)));
    w.Save(path);

    test::ScriptedHost host;
    Equalizer equalizer;
    bench::Configure(equalizer, bench::kNineBands);
    PlaybackEngine engine(host, equalizer);
    engine.SetOutputDevice({"capture:" + capture, true, {}});
    double cpu = 0;
    for (auto _ : state) {
        if (!engine.Load(path)) {
            state.SkipWithError("the track did not load");
            break;
        }
        engine.Play();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCpuSeconds();
        host.PumpFor(std::chrono::seconds(seconds));
        cpu = ProcessCpuSeconds() - cpuStart;
        const auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(wall.count());
        state.counters["cpu_percent"] = 100.0 * cpu / wall.count();
        state.counters["underruns"] = double(engine.Underruns());
        engine.StopImmediately();
        host.Pump([&] { return !engine.State().Active(); });
    }
    state.counters["period_ms"] =
        1000.0 * double(DeviceChain::PeriodBytesFor(44100, 4, 2)) / 4 / 44100.0;
    std::filesystem::remove(path);
    std::filesystem::remove(capture);
}
BENCHMARK(BM_PacedPlayback)
    ->ArgName("seconds")
    ->Arg(20)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
