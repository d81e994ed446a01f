/*
 * Splits a device string into kind and target, opens the back-end of that kind, and provides the
 * descriptor wait with which a device thread sleeps.
 */
#include "WaveOutBackend.h"

#include "AlsaBackend.h"
#include "CaptureBackend.h"
#include "NullBackend.h"

#include <cerrno>
#include <poll.h>

namespace korvel {

// Cuts off just the first prefix, so "alsa:hw:0" gives the target "hw:0". A prefix with nothing
// after it, such as "alsa:", is Unknown, as is any other spelling or case.
DeviceAddress parseDeviceAddress(const std::string& device) {
    constexpr std::string_view alsa = "alsa:";
    constexpr std::string_view capture = "capture:";
    if (device.starts_with(alsa) && device.size() > alsa.size()) {
        return {DeviceAddress::Kind::Alsa, device.substr(alsa.size())};
    }
    if (device.starts_with(capture) && device.size() > capture.size()) {
        return {DeviceAddress::Kind::Capture, device.substr(capture.size())};
    }
    if (device == "null") {
        return {DeviceAddress::Kind::Null, {}};
    }
    return {};
}

MMRESULT openWaveOutBackend(const WaveOutConfig& config, const WaveFormat& format,
                            size_t periodBytes, std::unique_ptr<WaveOutBackend>* backend,
                            std::string* detail) {
    const DeviceAddress address = parseDeviceAddress(config.device);
    switch (address.kind) {
    case DeviceAddress::Kind::Alsa:
        return AlsaBackend::open(address.target, format, backend, detail);
    case DeviceAddress::Kind::Null:
        *backend = std::make_unique<NullBackend>(format, periodBytes);
        return MMSYSERR_NOERROR;
    case DeviceAddress::Kind::Capture:
        return CaptureBackend::open(address.target, format, config.paced, periodBytes, backend,
                                    detail);
    case DeviceAddress::Kind::Unknown:
        break;
    }
    *detail = "The output device \"" + config.device +
              "\" is not known; use alsa:<pcm name>, null or capture:<file.wav>.";
    return MMSYSERR_NODRIVER;
}

// The timeout is split for ppoll: 1500000000 ns becomes 1 s and 500000000 ns. A negative one
// passes a null limit.
void waitReadable(int fd, std::chrono::nanoseconds timeout) {
    pollfd pfd{fd, POLLIN, 0};
    timespec limit{};
    if (timeout.count() >= 0) {
        limit.tv_sec = time_t(timeout.count() / 1000000000);
        limit.tv_nsec = long(timeout.count() % 1000000000);
    }
    // A signal restarts the wait. Other errors end it just as a timeout does, so callers must
    // check their own state afterwards.
    while (ppoll(&pfd, 1, timeout.count() >= 0 ? &limit : nullptr, nullptr) < 0 && errno == EINTR) {
    }
}

} // namespace korvel
