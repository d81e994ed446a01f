#include "WavReader.h"

#include "LogFormat.h"

#include <cstring>
#include <utility>

namespace korvel {

namespace {

constexpr int SEARCH_LIMIT = 32768;

} // namespace

WavReader::WavReader(ByteSource source, LogFn log)
    : source_(std::move(source)), log_(std::move(log)) {}

bool WavReader::ReadBytes(void* out, int n) {
    auto* p = static_cast<uint8_t*>(out);
    int got = 0;
    while (got < n) {
        const int k = source_(p + got, n - got);
        if (k <= 0) {
            break;
        }
        got += k;
    }
    position_ += got;
    return got == n;
}

bool WavReader::ReadLe32(uint32_t& value) {
    uint8_t b[4];
    if (!ReadBytes(b, 4)) {
        return false;
    }
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Reads one byte at a time, keeping the last four, until they spell `id`.
bool WavReader::SearchId(const char* id) {
    char last[4] = {0, 0, 0, 0};
    for (int i = 0; i < SEARCH_LIMIT; ++i) {
        uint8_t c = 0;
        if (!ReadBytes(&c, 1)) {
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

void WavReader::LogTruncated() {
    log_("error: the WAV header ends early");
}

bool WavReader::ReadLoggedSize(uint32_t& size) {
    if (!ReadLe32(size)) {
        LogTruncated();
        return false;
    }
    log_(std::to_string(size));
    return true;
}

// A chunk's id and size, each logged as read.
bool WavReader::ReadChunkHeader(char id[4], uint32_t& size) {
    if (!ReadBytes(id, 4)) {
        LogTruncated();
        return false;
    }
    log_(ChunkIdText(id));
    return ReadLoggedSize(size);
}

WavResult WavReader::ReadFormat(WaveFormatEx& wfx) {
    char riff[4];
    uint32_t riffSize = 0;
    char form[4];
    if (!ReadBytes(riff, 4) || !ReadLe32(riffSize) || !ReadBytes(form, 4)) {
        LogTruncated();
        return WavResult::Truncated;
    }
    log_(ChunkIdText(riff));
    log_(std::to_string(riffSize));
    log_(ChunkIdText(form));

    log_("+sub chanck 1");
    char id[4] = {0, 0, 0, 0};
    const bool haveId = ReadBytes(id, 4);
    if (haveId) {
        log_(ChunkIdText(id));
    }
    if (!haveId || std::memcmp(id, "fmt ", 4) != 0) {
        log_("-error:head is not fmt");
        if (!haveId || !SearchId("fmt ")) {
            return WavResult::NoFmt;
        }
        log_(" find <fmt >");
    }

    uint32_t fmtSize = 0;
    if (!ReadLoggedSize(fmtSize)) {
        return WavResult::Truncated;
    }
    if (fmtSize > 18) {
        return WavResult::FmtTooBig;
    }
    if (fmtSize == 18) {
        log_("Warning: sub chank size is 18 ");
    }
    uint8_t body[18];
    if (!ReadBytes(body, int(fmtSize))) {
        LogTruncated();
        return WavResult::Truncated;
    }
    wfx.AssignPrefix(body, fmtSize);
    return WavResult::Ok;
}

WavResult WavReader::ReadDataHeader(WavData& data) {
    log_("+sub chanck 2");
    char id[4];
    uint32_t size = 0;
    if (!ReadChunkHeader(id, size)) {
        return WavResult::Truncated;
    }
    if (std::memcmp(id, "fact", 4) == 0) {
        log_("warning: fact chanck has");
        uint32_t factValue = 0;
        if (!ReadLe32(factValue)) {
            LogTruncated();
            return WavResult::Truncated;
        }
        if (!ReadChunkHeader(id, size)) {
            return WavResult::Truncated;
        }
    } else if (std::memcmp(id, "data", 4) != 0) {
        log_("error:head is not 'data' ");
        if (!SearchId("data")) {
            log_("error: no data chunk found");
            return WavResult::NoData;
        }
        log_(" find <data>");
        if (!ReadLoggedSize(size)) {
            return WavResult::Truncated;
        }
    }
    data.size = size;
    data.start = position_;
    return WavResult::Ok;
}

} // namespace korvel
