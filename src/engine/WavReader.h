#pragma once
// The RIFF/WAVE header reader: first the format chunk, then (after the caller has adopted the
// format) the data chunk header. Both leave the file where the next step reads.

#include "EngineTypes.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace korvel {

using LogFn = std::function<void(const std::string&)>;

enum class WavResult {
    Ok,
    NoFmt,     // no "fmt " within the search window, or the file ended first
    FmtTooBig, // fmt chunk larger than 18 bytes
    NoData,    // no "data" within the search window, or the file ended first
    Truncated, // the file ended inside a header field
};

// Reads the RIFF header and the fmt chunk into `wfx` (only the bytes the chunk holds).
WavResult ReadWavFormat(std::FILE* file, WaveFormatEx& wfx, const LogFn& log);

struct WavData {
    uint32_t size = 0; // as the header states it
    int64_t start = 0; // file offset of the first sample
};

// Reads from after the fmt chunk up to the first sample.
WavResult ReadWavDataHeader(std::FILE* file, WavData& data, const LogFn& log);

} // namespace korvel
