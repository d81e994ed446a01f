#pragma once
// The RIFF/WAVE reader: first the format chunk, then (after the caller has adopted the format)
// the data chunk header, then the samples. It takes its bytes from a ByteSource and never reads
// past the step it was asked for, so the next step starts where it stopped. Formats the engine
// cannot play as they are (8-, 24- and 32-bit integer, float, A-law, mu-law) are converted to
// 16-bit samples as they are read, so everything after the reader sees 16-bit PCM.

#include "EngineTypes.h"
#include "WavSamples.h"
#include "common/ByteSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

enum class WavResult {
    Ok,
    NoFmt,       // no "fmt " within the search window, or the file ended first
    FmtTooBig,   // fmt chunk larger than 18 bytes, other than WAVE_FORMAT_EXTENSIBLE
    BadFormat,   // impossible values (channels, rate, block align, byte rate); see Message()
    Unsupported, // a coding the reader does not decode; Message() names it
    NoData,      // no "data" within the search window, or the file ended first
    Truncated,   // the file ended inside a header field
};

struct WavData {
    uint32_t size = 0; // as the header states it
    int64_t start = 0; // offset of the first sample from the start of the input
};

class WavReader {
public:
    // `warn` takes the lines a user needs to see; without it they are logged.
    WavReader(ByteSource source, LogSink log, LogSink warn = {});

    // Reads the RIFF header and the fmt chunk into `wfx` (only the bytes the chunk holds, the
    // first 18 of an extensible one) and checks the format it then describes.
    WavResult ReadFormat(WaveFormatEx& wfx);

    // The format of what ReadSamples gives: the file's own for 16-bit PCM, 16-bit PCM of the
    // file's channels and rate for the converted codings. Valid after ReadFormat succeeded.
    const WaveFormatEx& OutputFormat() const { return output_; }

    // Why ReadFormat refused the format, as shown to the user; also logged.
    const std::string& Message() const { return message_; }

    // Reads from after the fmt chunk up to the first sample. `inputSize`, the length of the
    // whole input when it is known, bounds the samples read to what the input holds.
    WavResult ReadDataHeader(WavData& data, std::optional<int64_t> inputSize = std::nullopt);

    // Bytes of the data chunk in the output format (whole frames when converted), bounded by
    // the input's length; what ReadSamples gives in all when the input holds it.
    int64_t OutputSize() const { return outputSize_; }

    // Reads up to `capacity` bytes of samples in the output format, never past the data chunk;
    // 0 at its end.
    int ReadSamples(uint8_t* out, int capacity);

    // Bytes taken from the source so far.
    int64_t Position() const { return position_; }

private:
    bool ReadBytes(void* out, int n);
    bool ReadLe32(uint32_t& value);
    bool SearchId(const char* id);
    bool Skip(int64_t count);
    bool FindDataChunk(const char id[4], uint32_t& size);
    bool ReadLoggedSize(uint32_t& size);
    bool ReadChunkHeader(char id[4], uint32_t& size);
    void LogTruncated();
    WavResult Refuse(WavResult result, const std::string& message);
    WavResult CheckFormat(const WaveFormatEx& wfx, uint16_t tag);
    bool ReadDs64();
    // The data chunk's true size: the ds64 chunk's for an RF64 file, and for a plain RIFF file
    // whose 32-bit size wrapped, the stated size plus the multiples of 4 GiB the input holds.
    int64_t DataSize(uint32_t stated, std::optional<int64_t> inputSize) const;
    void LimitData(int64_t size, std::optional<int64_t> inputSize);

    ByteSource source_;
    LogSink log_;
    LogSink warn_;
    int64_t position_ = 0;
    WavCoding coding_ = WavCoding::AsIs;
    WaveFormatEx output_;
    std::string message_;
    int64_t outputSize_ = 0;
    int64_t dataLeft_ = 0;                 // bytes of the data chunk not read yet
    std::optional<uint64_t> ds64DataSize_; // an RF64 file's data size
    std::vector<uint8_t> scratch_;
};

} // namespace korvel
