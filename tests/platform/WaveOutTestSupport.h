#pragma once
// Shared pieces of the waveOut tests: a notification recorder, patterned buffers and readers for
// what reached a capture or ALSA file sink.

#include "platform/WaveOut.h"
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace korvel::test {

// 16-bit PCM; the high default rate keeps paced back-ends quick.
WaveFormat pcmFormat(uint16_t channels = 2, uint32_t rate = 192000, uint16_t bits = 16);

// Records each notification with the flags the header had at that moment.
class Recorder {
public:
    WaveOutNotify callback();
    // Makes each callback take this long before it records, as a slow receiver would.
    void slowDown(std::chrono::milliseconds delay) { delay_ = delay; }
    // A callback is running.
    bool busy() const { return busy_; }
    // Waits until at least n notifications have arrived.
    bool waitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Takes the oldest notification not yet taken, waiting for one.
    WaveHeader* next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    size_t count();
    std::vector<WaveHeader*> order();
    std::vector<uint32_t> flags();

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<WaveHeader*> order_;
    std::vector<uint32_t> flags_;
    size_t taken_ = 0;
    std::chrono::milliseconds delay_{0};
    std::atomic<bool> busy_ = false;
};

// Headers with their own data, each filled with a distinct byte pattern.
class Buffers {
public:
    Buffers(size_t count, size_t size);
    size_t size() const { return headers_.size(); }
    WaveHeader* operator[](size_t i) { return headers_[i].get(); }
    std::vector<WaveHeader*> all();
    // Refills buffer i with the pattern of block `block`.
    void fill(size_t i, uint32_t block);
    static std::vector<uint8_t> pattern(uint32_t block, size_t size);

private:
    std::vector<std::vector<uint8_t>> data_;
    std::vector<std::unique_ptr<WaveHeader>> headers_;
};

std::vector<uint8_t> concatenate(const std::vector<WaveHeader*>& headers);

std::vector<uint8_t> readFile(const std::filesystem::path& path);
// The data chunk of a capture file, after checking its 44-byte header against the format.
std::vector<uint8_t> readCapture(const std::filesystem::path& path, const WaveFormat& format);

// The name of an ALSA PCM, defined in the tests' own ~/.asoundrc, that records raw to `file`.
std::string alsaFilePcm(const std::filesystem::path& file);

} // namespace korvel::test
