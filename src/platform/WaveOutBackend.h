#pragma once
// What a back-end does for a device: it takes bytes without blocking, waits until it can take
// more, and follows pause, resume and stop. All calls come from the device's own thread.

#include "WaveOut.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace korvel {

class WaveOutBackend {
public:
    virtual ~WaveOutBackend() = default;

    // Takes a prefix of the bytes (possibly none) and returns its length.
    virtual size_t write(const uint8_t* data, size_t size) = 0;
    // Blocks until `wanted` more bytes could be taken or wakeFd turns readable; may return early.
    virtual void wait(int wakeFd, size_t wanted) = 0;
    virtual void pause() {}
    virtual void resume() {}
    // Nothing more is queued: what was taken has to play out on its own.
    virtual void starve() {}
    // Ends what is playing: drain lets what was taken finish first, otherwise it is dropped.
    virtual void stop(bool drain) = 0;
    // The device is closing; reports whether everything taken was delivered.
    virtual MMRESULT finish(std::string* detail) = 0;
    // Bytes taken that have not been heard yet.
    virtual size_t delay() { return 0; }
    // What was opened, in words: set once when the back-end opens, read from any thread.
    const std::string& opened() const { return opened_; }

protected:
    std::string opened_;
};

// What a device string names.
struct DeviceAddress {
    enum class Kind { Alsa, Null, Capture, Unknown };
    Kind kind = Kind::Unknown;
    std::string target; // the ALSA PCM name or the capture path
};

DeviceAddress parseDeviceAddress(const std::string& device);

// Opens the back-end the configuration names for the format; on failure `detail` says why.
MMRESULT openWaveOutBackend(const WaveOutConfig& config, const WaveFormat& format,
                            std::unique_ptr<WaveOutBackend>* backend, std::string* detail);

// Waits until fd is readable or the timeout passes; a negative timeout waits without limit.
void waitReadable(int fd, std::chrono::nanoseconds timeout);

} // namespace korvel
