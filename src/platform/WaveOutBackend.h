#pragma once
// What a back-end does for a device: it takes bytes without blocking, waits until it can take
// more, and follows pause, resume and stop; when its output goes away it says so, and may be
// opened again. All calls come from the device's own thread.

#include "WaveOut.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace korvel {

// What one write took, and how the output stands after it.
struct Written {
    enum class Output {
        Playing,
        Gone, // the device went away (its server ended, it was unplugged): reopen may bring it back
        Failed, // it cannot go on (the capture file's disk is full)
    };
    size_t bytes = 0;
    Output output = Output::Playing;
    std::string why; // for Gone and Failed: what happened, naming the device

    static Written playing(size_t bytes) { return {bytes, Output::Playing, {}}; }
};

class WaveOutBackend {
public:
    virtual ~WaveOutBackend() = default;

    // Takes a prefix of the bytes (possibly none).
    virtual Written write(const uint8_t* data, size_t size) = 0;
    // After Gone: opens the device again in the same format; false, saying why, while it is not
    // back. The bytes a write has not taken are still to play.
    virtual bool reopen(std::string* why) {
        *why = name_ + " cannot be reopened";
        return false;
    }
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
    // Times the output ran out of bytes and went silent, as far as it can tell.
    virtual uint64_t underruns() const { return 0; }
    // What was opened, in words: set once when the back-end opens, read from any thread.
    const std::string& opened() const { return opened_; }
    // The device in a message ("ALSA output \"pipewire\""): set once when the back-end opens.
    const std::string& name() const { return name_; }

protected:
    std::string opened_;
    std::string name_;
};

// What a device string names.
struct DeviceAddress {
    enum class Kind { Alsa, Null, Capture, Unknown };
    Kind kind = Kind::Unknown;
    std::string target; // the ALSA PCM name or the capture path
};

DeviceAddress parseDeviceAddress(const std::string& device);

// Opens the back-end the configuration names for the format, to be fed periodBytes at a time;
// on failure `detail` says why.
MMRESULT openWaveOutBackend(const WaveOutConfig& config, const WaveFormat& format,
                            size_t periodBytes, std::unique_ptr<WaveOutBackend>* backend,
                            std::string* detail);

// Waits until fd is readable or the timeout passes; a negative timeout waits without limit.
void waitReadable(int fd, std::chrono::nanoseconds timeout);

} // namespace korvel
