#pragma once
// The RIFF/WAVE header reader: first the format chunk, then (after the caller has adopted the
// format) the data chunk header. It takes its bytes from a ByteSource one read at a time and
// never reads past the step it was asked for, so the next step starts where it stopped.

#include "ByteSource.h"
#include "EngineTypes.h"

#include <cstdint>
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

struct WavData {
    uint32_t size = 0; // as the header states it
    int64_t start = 0; // offset of the first sample from the start of the input
};

class WavReader {
public:
    WavReader(ByteSource source, LogFn log);

    // Reads the RIFF header and the fmt chunk into `wfx` (only the bytes the chunk holds).
    WavResult ReadFormat(WaveFormatEx& wfx);

    // Reads from after the fmt chunk up to the first sample.
    WavResult ReadDataHeader(WavData& data);

    // Bytes taken from the source so far.
    int64_t Position() const { return position_; }

private:
    bool ReadBytes(void* out, int n);
    bool ReadLe32(uint32_t& value);
    bool SearchId(const char* id);
    bool ReadLoggedSize(uint32_t& size);
    bool ReadChunkHeader(char id[4], uint32_t& size);
    void LogTruncated();

    ByteSource source_;
    LogFn log_;
    int64_t position_ = 0;
};

} // namespace korvel
