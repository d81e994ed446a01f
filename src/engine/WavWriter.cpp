/*
 * Writes a WAV file through a raw descriptor, with one function driven by the mode. Create writes
 * a 46-byte header, every mode then writes the samples it is given, and finish goes back to put
 * the running total into the two size fields. A failed write closes the file, so later appends and
 * finishes return false until the next create.
 */
#include "WavWriter.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace korvel {

namespace {

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// write may take fewer bytes than asked, so the rest is offered again until all are out. An error
// or a zero return ends it, an interrupted call included.
bool WriteAll(int fd, const uint8_t* data, size_t n) {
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

bool WriteAt(int fd, off_t offset, uint32_t value) {
    uint8_t b[4];
    Put32(b, value);
    return ::lseek(fd, offset, SEEK_SET) == offset && WriteAll(fd, b, 4);
}

} // namespace

WavWriter::~WavWriter() {
    if (IsOpen()) {
        ::close(nWavOutFd);
    }
}

// Gives the file up after a failed write. The result is always false, so callers can return it
// directly.
bool WavWriter::Close() {
    ::close(nWavOutFd);
    nWavOutFd = -9;
    failed_ = true;
    return false;
}

bool WavWriter::WriteWaveFile(const std::string& name, const uint8_t* samples, int mode, int count,
                              int nChannels, int nSamplesPerSec) {
    if (count < 0) {
        count = 0;
    }
    const uint32_t bytes = uint32_t(count) * 2;
    if (mode == WavCreate) {
        if (IsOpen()) {
            // A file left open by an earlier track is finished first, so it is not lost.
            WriteWaveFile(name, nullptr, WavFinish, 0, nChannels, nSamplesPerSec);
        }
        // Cleared only after the nested finish above, which needs the old count for its sizes and
        // may set failed_.
        nWavOutSamples = 0;
        failed_ = false;
        nWavOutFd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (nWavOutFd < 0) {
            log_("Error; canot open file for write");
            // open reports failure as -1, but IsOpen tests for -9, so the value has to be
            // replaced.
            nWavOutFd = -9;
            failed_ = true;
            return false;
        }
        log_(name);
        uint8_t h[WAV_OUT_HEADER_SIZE];
        const uint16_t blockAlign = uint16_t(nChannels * 2);
        std::memcpy(h, "RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes, hence 46 - 8 = 38: 1000 samples give
        // 2000 bytes and a size of 2038.
        Put32(h + 4, 38 + bytes);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        // The 18-byte fmt chunk ends with the zero field at offset 36. This places the data size
        // at 42, which finish relies on.
        Put32(h + 16, 18);
        Put16(h + 20, 1);
        Put16(h + 22, uint16_t(nChannels));
        Put32(h + 24, uint32_t(nSamplesPerSec));
        Put32(h + 28, uint32_t(nSamplesPerSec) * blockAlign);
        Put16(h + 32, blockAlign);
        Put16(h + 34, 16);
        Put16(h + 36, 0);
        std::memcpy(h + 38, "data", 4);
        Put32(h + 42, bytes);
        if (!WriteAll(nWavOutFd, h, sizeof h)) {
            return Close();
        }
    } else if (!IsOpen()) {
        return false;
    }

    if (bytes > 0 && !WriteAll(nWavOutFd, samples, bytes)) {
        return Close();
    }
    nWavOutSamples += count;
    if (mode != WavFinish) {
        return true;
    }
    const uint32_t total = uint32_t(nWavOutSamples) * 2;
    // The offsets must match the header laid out at create. Seeking moves the write position back
    // into the header, so nothing may be appended after this.
    const bool patched = WriteAt(nWavOutFd, 4, 38 + total) && WriteAt(nWavOutFd, 42, total);
    ::close(nWavOutFd);
    nWavOutFd = -9;
    failed_ = failed_ || !patched;
    return patched;
}

} // namespace korvel
