#include "CaptureBackend.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace korvel {

namespace {

// 12 bytes of RIFF and WAVE tags, 24 of format chunk and 8 of data chunk header.
constexpr size_t headerSize = 44;
// The largest data size whose RIFF size, pad byte included, still fits 32 bits.
constexpr uint64_t maxDataBytes = 0xFFFFFFFFull - (headerSize - 8) - 1;

// Stores the low byte first, as WAV requires, whatever the byte order of the machine.
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

std::array<uint8_t, headerSize> waveHeader(const WaveFormat& f, uint32_t dataBytes, bool pad) {
    std::array<uint8_t, headerSize> h{};
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes but counts the pad byte; the data size does
    // not. For 5 data bytes they are 36 + 5 + 1 = 42 and 5.
    put32(&h[4], uint32_t(headerSize - 8) + dataBytes + (pad ? 1 : 0));
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put32(&h[16], 16);
    put16(&h[20], f.wFormatTag);
    put16(&h[22], f.nChannels);
    put32(&h[24], f.nSamplesPerSec);
    put32(&h[28], f.nAvgBytesPerSec);
    put16(&h[32], f.nBlockAlign);
    put16(&h[34], f.wBitsPerSample);
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], dataBytes);
    return h;
}

} // namespace

MMRESULT CaptureBackend::open(const std::string& path, const WaveFormat& format, bool paced,
                              size_t periodBytes, std::unique_ptr<WaveOutBackend>* backend,
                              std::string* detail) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const auto header = waveHeader(format, 0, false);
    // Unbuffered, so that what a write reports taken is on the disk: a full disk ends the data
    // where the header will say.
    if (file == nullptr || std::setvbuf(file, nullptr, _IONBF, 0) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        *detail = "The capture file \"" + path + "\" could not be created: " + std::strerror(errno);
        if (file != nullptr) {
            std::fclose(file);
        }
        return MMSYSERR_ERROR;
    }
    backend->reset(new CaptureBackend(path, file, format, paced, periodBytes));
    return MMSYSERR_NOERROR;
}

CaptureBackend::CaptureBackend(std::string path, std::FILE* file, const WaveFormat& format,
                               bool paced, size_t periodBytes)
    : path_(std::move(path)), file_(file), format_(format) {
    opened_ = "capture to " + path_ + ", " + std::to_string(format.nSamplesPerSec) + " Hz" +
              (paced ? ", paced" : "");
    name_ = "the capture file \"" + path_ + "\"";
    if (paced) {
        clock_.emplace(format.nAvgBytesPerSec, format.nBlockAlign, periodBytes);
    }
}

CaptureBackend::~CaptureBackend() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void CaptureBackend::fail(const char* what) {
    // Later errors are often consequences of the first, so they do not replace its text.
    if (failure_.empty()) {
        failure_ =
            "The capture file \"" + path_ + "\" could not be " + what + ": " + std::strerror(errno);
    }
}

Written CaptureBackend::write(const uint8_t* data, size_t size) {
    if (!failure_.empty()) {
        return {0, Written::Output::Failed, failure_};
    }
    const size_t n = clock_ ? clock_->take(size) : size;
    // As a sound card does, a trailing part of a frame is taken and not played: the file
    // holds whole frames whatever was stopped where.
    const size_t frame = std::max<size_t>(format_.nBlockAlign, 1);
    const size_t whole = n - n % frame;
    const size_t put = whole > 0 ? std::fwrite(data, 1, whole, file_) : 0;
    // Of a write the disk cut short, the whole frames it kept stay.
    dataBytes_ += put - put % frame;
    if (put != whole) {
        fail("written");
        return {0, Written::Output::Failed, failure_};
    }
    return Written::playing(n);
}

void CaptureBackend::wait(int wakeFd, size_t wanted) {
    waitReadable(wakeFd, clock_ ? clock_->until(wanted) : std::chrono::nanoseconds(0));
}

void CaptureBackend::resume() {
    if (clock_) {
        clock_->restart();
    }
}

void CaptureBackend::starve() {
    resume();
}

void CaptureBackend::stop(bool) {
    resume();
}

MMRESULT CaptureBackend::finish(std::string* detail) {
    const int fd = ::fileno(file_);
    // A write the disk refused may have left part of its bytes: the data ends at the count.
    if (!failure_.empty()) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, off_t(headerSize + dataBytes_));
        std::fseek(file_, 0, SEEK_END);
    }
    uint32_t dataBytes = uint32_t(std::min(dataBytes_, maxDataBytes));
    bool pad = (dataBytes & 1) != 0;
    if (pad && std::fputc(0, file_) == EOF) {
        // No room for the pad byte: one frame less leaves an even data size.
        dataBytes -= format_.nBlockAlign;
        pad = false;
        [[maybe_unused]] const int cut = ::ftruncate(fd, off_t(headerSize + dataBytes));
        fail("completed");
    }
    const auto header = waveHeader(format_, dataBytes, pad);
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        fail("completed");
    }
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) {
        fail("completed");
    }
    if (failure_.empty()) {
        return MMSYSERR_NOERROR;
    }
    *detail = failure_;
    return MMSYSERR_ERROR;
}

} // namespace korvel
