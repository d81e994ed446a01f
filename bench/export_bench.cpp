// The conversion export of a five-minute track with nine active bands: multiple of real time
// and peak resident memory (which must not grow with the track's length).
#include "engine/PlaybackEngine.h"
#include "eq/ChainKernels.h"
#include "korvel-convert/ConvertHost.h"
#include "support/WavBytes.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {

using namespace korvel;

// Holds the generated inputs and the exports. Nothing here deletes it, so tone files are reused by
// later runs: after changing how a tone is made, clear the folder or the old file is measured.
const std::filesystem::path kDir = std::filesystem::temp_directory_path() / "korvel-export-bench";

// ru_maxrss is in KiB on Linux and is a high-water mark for the whole process, so it never falls
// and a later benchmark's figure includes the peaks of those before it.
long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Written a second at a time, so making it does not raise the peak memory measured.
std::string ToneWav(int seconds) {
    std::filesystem::create_directories(kDir);
    const std::string path = (kDir / ("tone" + std::to_string(seconds) + ".wav")).string();
    // The library may call a benchmark function several times while it settles the iteration
    // count; only the first call pays for writing the file.
    if (!std::filesystem::exists(path)) {
        test::WavBytes header;
        // The data size is declared up front because the samples follow one second at a time: 300
        // seconds gives 300 * 44100 * 4 = 52,920,000 bytes.
        header.Header(2, 44100, 16).Id("data").U32(uint32_t(seconds) * 44100 * 4);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(header.bytes.data(), 1, header.bytes.size(), f);
        std::vector<uint8_t> second(44100 * 4);
        for (int s = 0; s < seconds; ++s) {
            for (size_t i = 0; i < 44100; ++i) {
                const double t = double(s * 44100 + i) / 44100;
                // The pitch climbs 50 Hz each second, from 100 to 2050 Hz, and starts over after
                // 40 seconds. Whole-number frequencies complete whole cycles in a second, so the
                // wave has no jump where the pitch changes.
                const auto v = int16_t(12000 * std::sin(2 * M_PI * (100 + 50 * (s % 40)) * t));
                for (int c = 0; c < 2; ++c) {
                    // Little-endian samples, four bytes a frame: frame 1 of the right channel (i =
                    // 1, c = 1) lands in bytes 6 and 7.
                    second[4 * i + 2 * c] = uint8_t(v);
                    second[4 * i + 2 * c + 1] = uint8_t(v >> 8);
                }
            }
            std::fwrite(second.data(), 1, second.size(), f);
        }
        std::fclose(f);
    }
    return path;
}

std::string ToneMp3(int seconds) {
    const std::string mp3 = (kDir / ("tone" + std::to_string(seconds) + ".mp3")).string();
    if (!std::filesystem::exists(mp3)) {
        // Building the command calls ToneWav, so the WAV exists before lame starts. A failed
        // command returns an empty path, which Export reports as a skip.
        const std::string cmd = "lame --quiet -b 128 '" + ToneWav(seconds) + "' '" + mp3 + "'";
        if (std::system(cmd.c_str()) != 0) {
            return {};
        }
    }
    return mp3;
}

// Nine bands of every kind, all switched on.
void NineBands(Equalizer& eq) {
    const int types[9] = {1, 2, 3, 9, 4, 5, 6, 5, 10};
    for (int b = 0; b < 9; ++b) {
        EqBand band;
        band.ftype = types[b];
        band.gain = 6.0f;
        // Doubles per band, from 60 Hz at band 0 to 15,360 Hz at band 8, which stays below the
        // 22,050 Hz limit of a 44.1 kHz track.
        band.frequency = 60.0f * float(std::pow(2.0, b));
        band.q = 0.9f;
        eq.SetBand(b, band);
        eq.SetLevel(b, b % 2 == 0 ? 3 : -2);
    }
}

using SetUp = void (*)(Equalizer&);

// A fresh settings file: every band type 0, level 0.
void DefaultBands(Equalizer&) {}

// The caller makes the input file before the timed loop starts. The default path is evaluated at
// each call, so benchmarks that name none run on whichever path is active then.
void Export(benchmark::State& state, const std::string& input, SetUp setUp = NineBands,
            chain::KernelPath path = chain::ActiveKernelPath()) {
    if (input.empty()) {
        state.SkipWithError("lame is not available");
        return;
    }
    if (!chain::UseKernelPath(path)) {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    std::ostringstream log;
    // The callback keeps a reference to the log, so the log must be declared first and outlive the
    // equalizer.
    Equalizer eq([&log](const std::string& l) { log << l << '\n'; });
    ConvertHost host(log, Verbosity::Verbose);
    setUp(eq);
    PlaybackEngine engine(host, eq);
    const std::string out = (kDir / "out.wav").string();
    double audioSeconds = 0;
    for (auto _ : state) {
        engine.Load(input);
        engine.Export(out);
        // Position is in microseconds: 300,000,000 adds 300 seconds of audio.
        audioSeconds += double(engine.Position()) / 1e6;
        // Emptied every pass, or the verbose text would pile up over the iterations and raise the
        // peak memory reported below.
        log.str({});
    }
    // A rate counter is divided by the elapsed time, so 300 seconds of audio exported in half a
    // second shows as 600.
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = double(PeakRssKiB()) / 1024.0;
}

void BM_ExportWav1Min(benchmark::State& s) {
    Export(s, ToneWav(60));
}
void BM_ExportWav5Min(benchmark::State& s) {
    Export(s, ToneWav(300));
}
void BM_ExportMp35Min(benchmark::State& s) {
    Export(s, ToneMp3(300));
}

// The WAV read and written in blocks, without the engine or the equalizer: what an export
// cannot go below.
void BM_CopyWav5Min(benchmark::State& state) {
    const std::string input = ToneWav(300);
    const std::string out = (kDir / "copy.wav").string();
    std::vector<char> block(kEqualizerBlockBytes);
    double audioSeconds = 0;
    for (auto _ : state) {
        std::FILE* in = std::fopen(input.c_str(), "rb");
        std::FILE* to = std::fopen(out.c_str(), "wb");
        size_t got;
        while ((got = std::fread(block.data(), 1, block.size(), in)) > 0) {
            // Writes only what was read, since the last block may be short.
            std::fwrite(block.data(), 1, got, to);
        }
        std::fclose(in);
        std::fclose(to);
        // Must match the length passed to ToneWav above.
        audioSeconds += 300;
    }
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

// Wall time rather than CPU time, so waiting for the disk counts in the rates too.
BENCHMARK(BM_ExportWav1Min)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportWav5Min)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportMp35Min)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyWav5Min)->Unit(benchmark::kMillisecond)->UseRealTime();

// The five-minute WAV export, nine bands and a default settings file, on each kernel path.
const bool kRegistered = [] {
    const std::pair<const char*, SetUp> setUps[] = {{"BM_ExportWav5Min_NineBands", NineBands},
                                                    {"BM_ExportWav5Min_Default", DefaultBands}};
    for (const auto& [name, setUp] : setUps) {
        for (chain::KernelPath path : {chain::KernelPath::Sse2, chain::KernelPath::Avx2}) {
            const std::string full = std::string(name) + "/" + chain::KernelPathName(path);
            // The lambda runs after this loop has ended, hence the captures by value. It calls
            // ToneWav itself, so registering a benchmark writes no file.
            benchmark::RegisterBenchmark(
                full.c_str(),
                [setUp, path](benchmark::State& s) { Export(s, ToneWav(300), setUp, path); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    // The value carries nothing; initializing the constant is what registers the benchmarks.
    return true;
}();

} // namespace
