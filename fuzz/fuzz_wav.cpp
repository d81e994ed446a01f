// The WAV header reader over arbitrary bytes.
#include "engine/WavReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvel::WavReader reader(korvel::SpanSource({data, size}), [](const std::string&) {});
    korvel::WaveFormatEx wfx;
    if (reader.ReadFormat(wfx) == korvel::WavResult::Ok) {
        korvel::WavData chunk;
        reader.ReadDataHeader(chunk);
    }
    return 0;
}
