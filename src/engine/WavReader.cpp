#include "WavReader.h"

#include "LogFormat.h"

#include <cstring>

namespace korvel {

namespace {

constexpr int SEARCH_LIMIT = 32768;

bool ReadBytes(std::FILE* file, void* out, size_t n) {
    return std::fread(out, 1, n, file) == n;
}

bool ReadLe32(std::FILE* file, uint32_t& value) {
    uint8_t b[4];
    if (!ReadBytes(file, b, 4)) {
        return false;
    }
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Reads one byte at a time, keeping the last four, until they spell `id`.
bool SearchId(std::FILE* file, const char* id) {
    char last[4] = {0, 0, 0, 0};
    for (int i = 0; i < SEARCH_LIMIT; ++i) {
        int c = std::fgetc(file);
        if (c == EOF) {
            return false;
        }
        std::memmove(last, last + 1, 3);
        last[3] = char(c);
        if (std::memcmp(last, id, 4) == 0) {
            return true;
        }
    }
    return false;
}

void LogTruncated(const LogFn& log) {
    log("error: the WAV header ends early");
}

bool ReadLoggedSize(std::FILE* file, uint32_t& size, const LogFn& log) {
    if (!ReadLe32(file, size)) {
        LogTruncated(log);
        return false;
    }
    log(std::to_string(size));
    return true;
}

// A chunk's id and size, each logged as read.
bool ReadChunkHeader(std::FILE* file, char id[4], uint32_t& size, const LogFn& log) {
    if (!ReadBytes(file, id, 4)) {
        LogTruncated(log);
        return false;
    }
    log(ChunkIdText(id));
    return ReadLoggedSize(file, size, log);
}

} // namespace

WavResult ReadWavFormat(std::FILE* file, WaveFormatEx& wfx, const LogFn& log) {
    char riff[4];
    uint32_t riffSize = 0;
    char form[4];
    if (!ReadBytes(file, riff, 4) || !ReadLe32(file, riffSize) || !ReadBytes(file, form, 4)) {
        LogTruncated(log);
        return WavResult::Truncated;
    }
    log(ChunkIdText(riff));
    log(std::to_string(riffSize));
    log(ChunkIdText(form));

    log("+sub chanck 1");
    char id[4] = {0, 0, 0, 0};
    bool haveId = ReadBytes(file, id, 4);
    if (haveId) {
        log(ChunkIdText(id));
    }
    if (!haveId || std::memcmp(id, "fmt ", 4) != 0) {
        log("-error:head is not fmt");
        if (!haveId || !SearchId(file, "fmt ")) {
            return WavResult::NoFmt;
        }
        log(" find <fmt >");
    }

    uint32_t fmtSize = 0;
    if (!ReadLoggedSize(file, fmtSize, log)) {
        return WavResult::Truncated;
    }
    if (fmtSize > 18) {
        return WavResult::FmtTooBig;
    }
    if (fmtSize == 18) {
        log("Warning: sub chank size is 18 ");
    }
    uint8_t body[18];
    if (!ReadBytes(file, body, fmtSize)) {
        LogTruncated(log);
        return WavResult::Truncated;
    }
    wfx.AssignPrefix(body, fmtSize);
    return WavResult::Ok;
}

WavResult ReadWavDataHeader(std::FILE* file, WavData& data, const LogFn& log) {
    log("+sub chanck 2");
    char id[4];
    uint32_t size = 0;
    if (!ReadChunkHeader(file, id, size, log)) {
        return WavResult::Truncated;
    }
    if (std::memcmp(id, "fact", 4) == 0) {
        log("warning: fact chanck has");
        uint32_t factValue = 0;
        if (!ReadLe32(file, factValue)) {
            LogTruncated(log);
            return WavResult::Truncated;
        }
        if (!ReadChunkHeader(file, id, size, log)) {
            return WavResult::Truncated;
        }
    } else if (std::memcmp(id, "data", 4) != 0) {
        log("error:head is not 'data' ");
        if (!SearchId(file, "data")) {
            log("error: no data chunk found");
            return WavResult::NoData;
        }
        log(" find <data>");
        if (!ReadLoggedSize(file, size, log)) {
            return WavResult::Truncated;
        }
    }
    data.size = size;
    data.start = std::ftell(file);
    return WavResult::Ok;
}

} // namespace korvel
