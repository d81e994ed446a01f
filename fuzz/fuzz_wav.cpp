// The WAV header reader over arbitrary bytes.
#include "engine/WavReader.h"

#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::vector<uint8_t> copy(data, data + size);
    std::FILE* f = fmemopen(copy.data(), copy.size(), "rb");
    if (f == nullptr) {
        return 0;
    }
    korvel::LogFn log = [](const std::string&) {};
    korvel::WaveFormatEx wfx;
    if (korvel::ReadWavFormat(f, wfx, log) == korvel::WavResult::Ok) {
        korvel::WavData chunk;
        korvel::ReadWavDataHeader(f, chunk, log);
    }
    std::fclose(f);
    return 0;
}
