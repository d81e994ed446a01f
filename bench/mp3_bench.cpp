// The MP3 decoder adapter over input that holds no frame, fed in the engine's 16384-byte reads:
// the time per byte stays the same whatever the input's length.
#include "common/ByteSource.h"
#include "mp3/Mp3Decoder.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace {

using namespace korvel;

enum Junk { Zeros, Random, SyncBytes, LoneHeaders };

std::vector<uint8_t> MakeJunk(Junk kind, size_t size) {
    std::vector<uint8_t> bytes(size, kind == SyncBytes ? 0xff : 0);
    if (kind == Random) {
        std::mt19937 random(1);
        for (auto& b : bytes) {
            b = uint8_t(random());
        }
    } else if (kind == LoneHeaders) {
        // A free-format header and a Layer III header every 3 kB, none followed by its frame.
        for (size_t i = 0; i + 8 <= size; i += 3000) {
            const uint8_t headers[8] = {0xff, 0xfb, 0x00, 0x00, 0xff, 0xfb, 0x90, 0x00};
            std::copy(headers, headers + 8, bytes.begin() + std::ptrdiff_t(i));
        }
    }
    return bytes;
}

void BM_Mp3AdapterOverJunk(benchmark::State& state) {
    const std::vector<uint8_t> junk = MakeJunk(Junk(state.range(0)), size_t(state.range(1)));
    std::vector<uint8_t> out(MP3_MIN_OUTPUT);
    for (auto _ : state) {
        Mp3State mp(Mp3Diagnostics::Silent);
        InitMP3(mp, {});
        int done = 0;
        for (size_t pos = 0; pos < junk.size(); pos += INPUT_BUFFER_SIZE) {
            const int n = int(std::min<size_t>(INPUT_BUFFER_SIZE, junk.size() - pos));
            int result = decodeMP3(mp, junk.data() + pos, n, out.data(), int(out.size()), &done);
            while (result != MP3_NEED_MORE) { // random bytes hold the odd frame
                result = decodeMP3(mp, nullptr, 0, out.data(), int(out.size()), &done);
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(1));
}
BENCHMARK(BM_Mp3AdapterOverJunk)
    ->ArgNames({"junk", "bytes"})
    ->ArgsProduct({{Zeros, Random, SyncBytes, LoneHeaders}, {1 << 20, 8 << 20}})
    ->Unit(benchmark::kMillisecond);

} // namespace
