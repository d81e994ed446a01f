// The WAV reader over arbitrary bytes: the header, then every sample in fills, as playback
// reads them.
#include "engine/WavReader.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel::WavReader reader(korvel::SpanSource({data, size}), [](const std::string&) {});
    korvel::WaveFormatEx wfx;
    korvel::WavData chunk;
    if (reader.ReadFormat(wfx) != korvel::WavResult::Ok ||
        reader.ReadDataHeader(chunk, int64_t(size)) != korvel::WavResult::Ok) {
        return 0;
    }
    std::array<uint8_t, 4096> fill;
    int64_t total = 0;
    for (int n; (n = reader.ReadSamples(fill.data(), int(fill.size()))) > 0;) {
        total += n;
    }
    // Told the input's length, the reader gives exactly what it announced.
    if (total != int64_t(reader.OutputSize())) {
        __builtin_trap();
    }
    return 0;
}
