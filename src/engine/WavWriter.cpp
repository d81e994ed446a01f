/*
 * Writes a header with provisional sizes, appends samples behind it and patches the real sizes in
 * at the end. WriteWaveFile picks the steps from the mode, and nWavOutSamples, the count of
 * samples written so far, drives both the size limit and the final sizes. A failed header or
 * sample write goes through Close, which leaves the writer without an open file, so later appends
 * return false until the next create.
 */
#include "WavWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace korvel {

namespace {

// Room for a ds64 chunk, as a JUNK chunk until it is needed: its header and 28 bytes.
constexpr int DS64_ROOM = 36;
// Besides being the largest RIFF size, this value is the "unknown" mark for pipes and the
// placeholder in the 32-bit fields of an RF64 file.
constexpr int64_t RIFF_SIZE_MAX = 0xFFFFFFFF;

// Shifting makes the byte order independent of the host: the 16-bit value 0x1234 becomes 34 12.
template <typename T> void PutLe(uint8_t* p, T v) {
    for (size_t i = 0; i < sizeof v; ++i) {
        p[i] = uint8_t(uint64_t(v) >> (8 * i));
    }
}

bool WriteAll(int fd, const uint8_t* data, size_t n) {
    // write may take fewer bytes than asked, so the rest is offered again; a result of 0 counts as
    // failure, which keeps the loop from spinning.
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w <= 0) {
            return false;
        }
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Moves the file's write position, so patching must come after the last append.
bool WriteAt(int fd, off_t offset, const uint8_t* data, size_t n) {
    return ::lseek(fd, offset, SEEK_SET) == offset && WriteAll(fd, data, n);
}

template <typename T> bool PutAt(int fd, off_t offset, T value) {
    uint8_t b[sizeof value];
    PutLe(b, value);
    return WriteAt(fd, offset, b, sizeof b);
}

} // namespace

WavWriter::~WavWriter() {
    if (IsOpen()) {
        ::close(nWavOutFd);
    }
}

// Returns false so that a failing step can end with `return Close()`. The sizes are not patched on
// this path.
bool WavWriter::Close() {
    ::close(nWavOutFd);
    nWavOutFd = -9;
    failed_ = true;
    return false;
}

bool WavWriter::WriteWaveFile(const std::string& name, const uint8_t* samples, int mode, int count,
                              int nChannels, int nSamplesPerSec, WavLimit limit) {
    // A negative count is treated as no samples. Samples may come with any mode: they are written
    // after the header on create and before the patching on finish.
    count = std::max(count, 0);
    if (mode == WavCreate) {
        if (IsOpen()) {
            // A file left open by an earlier track is finished first, so it is not lost.
            Finish();
        }
        if (!Create(name, nChannels, nSamplesPerSec, limit)) {
            return false;
        }
    } else if (!IsOpen()) {
        return false;
    }
    if (!Append(samples, count)) {
        return false;
    }
    return mode != WavFinish || Finish();
}

bool WavWriter::Create(const std::string& name, int nChannels, int nSamplesPerSec, WavLimit limit) {
    nWavOutSamples = 0;
    failed_ = false;
    limitReached_ = false;
    name_ = name;
    nWavOutFd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (nWavOutFd < 0) {
        log_("Error; canot open file for write");
        nWavOutFd = -9;
        failed_ = true;
        return false;
    }
    log_(name);
    // A pipe cannot be patched: its sizes stay "unknown", as other programs write them there.
    streaming_ = ::lseek(nWavOutFd, 0, SEEK_CUR) < 0 && errno == ESPIPE;
    const int room = limit == WavLimit::Rf64 && !streaming_ ? DS64_ROOM : 0;
    headerSize_ = WAV_OUT_HEADER_SIZE + room;
    blockAlign_ = std::max(nChannels, 1) * 2;
    // The RIFF size leaves out the first 8 bytes, so a 46-byte header leaves 4294967295 - 38 =
    // 4294967257 bytes for data. Stereo frames of 4 bytes round that down to 4294967256, so the
    // file never ends inside a frame.
    const int64_t riffLimit = RIFF_SIZE_MAX - (headerSize_ - 8);
    maxDataBytes_ =
        limit == WavLimit::Rf64 || streaming_ ? INT64_MAX : riffLimit - riffLimit % blockAlign_;

    uint8_t h[WAV_OUT_HEADER_SIZE + DS64_ROOM] = {};
    std::memcpy(h, "RIFF", 4);
    PutLe(h + 4, streaming_ ? uint32_t(RIFF_SIZE_MAX) : uint32_t(headerSize_ - 8));
    std::memcpy(h + 8, "WAVE", 4);
    uint8_t* fmt = h + 12;
    if (room != 0) {
        // The JUNK chunk has exactly the size of a ds64 chunk, so PatchSizes can overwrite it
        // without moving the samples.
        std::memcpy(fmt, "JUNK", 4);
        PutLe(fmt + 4, uint32_t(room - 8));
        fmt += room;
    }
    std::memcpy(fmt, "fmt ", 4);
    PutLe(fmt + 4, uint32_t(18));
    PutLe(fmt + 8, uint16_t(1));
    PutLe(fmt + 10, uint16_t(nChannels));
    PutLe(fmt + 12, uint32_t(nSamplesPerSec));
    PutLe(fmt + 16, uint32_t(nSamplesPerSec) * uint32_t(blockAlign_));
    PutLe(fmt + 20, uint16_t(blockAlign_));
    PutLe(fmt + 22, uint16_t(16));
    PutLe(fmt + 24, uint16_t(0));
    std::memcpy(fmt + 26, "data", 4);
    PutLe(fmt + 30, streaming_ ? uint32_t(RIFF_SIZE_MAX) : uint32_t(0));
    if (!WriteAll(nWavOutFd, h, size_t(headerSize_))) {
        return Close();
    }
    return true;
}

bool WavWriter::Append(const uint8_t* samples, int count) {
    if (limitReached_) {
        // Reports success, so a caller goes on as usual after the limit; LimitReached tells the
        // difference.
        return true;
    }
    int64_t bytes = int64_t(count) * 2;
    const int64_t room = maxDataBytes_ - nWavOutSamples * 2;
    if (bytes > room) {
        bytes = room;
        limitReached_ = true;
        warn_("the WAV file has reached the 4 GiB it can hold; the rest is not written: " + name_);
    }
    if (bytes > 0 && !WriteAll(nWavOutFd, samples, size_t(bytes))) {
        return Close();
    }
    // Counted only after the whole block is written, since the patched sizes are derived from this
    // number.
    nWavOutSamples += bytes / 2;
    return true;
}

bool WavWriter::PatchSizes() const {
    const int64_t data = nWavOutSamples * 2;
    const int64_t riff = headerSize_ - 8 + data;
    // The data size is the last header field, at offset 42, or 78 with the ds64 room.
    const off_t dataSizeAt = off_t(headerSize_ - 4);
    if (riff <= RIFF_SIZE_MAX) {
        return PutAt(nWavOutFd, 4, uint32_t(riff)) && PutAt(nWavOutFd, dataSizeAt, uint32_t(data));
    }
    // Reached only when room was kept, because maxDataBytes_ holds other seekable files within the
    // RIFF limit. The 64-bit sizes go here, and the 32-bit fields are set to 0xFFFFFFFF to send
    // readers to this chunk.
    uint8_t ds64[DS64_ROOM];
    std::memcpy(ds64, "ds64", 4);
    PutLe(ds64 + 4, uint32_t(DS64_ROOM - 8));
    PutLe(ds64 + 8, uint64_t(riff));
    PutLe(ds64 + 16, uint64_t(data));
    PutLe(ds64 + 24, uint64_t(data / blockAlign_));
    PutLe(ds64 + 32, uint32_t(0));
    return WriteAt(nWavOutFd, 0, reinterpret_cast<const uint8_t*>("RF64"), 4) &&
           PutAt(nWavOutFd, 4, uint32_t(RIFF_SIZE_MAX)) &&
           WriteAt(nWavOutFd, 12, ds64, sizeof ds64) &&
           PutAt(nWavOutFd, dataSizeAt, uint32_t(RIFF_SIZE_MAX));
}

bool WavWriter::Finish() {
    const bool patched = streaming_ || PatchSizes();
    ::close(nWavOutFd);
    nWavOutFd = -9;
    // An earlier failure stays recorded even when the patching succeeds.
    failed_ = failed_ || !patched;
    return patched;
}

} // namespace korvel
