/*
 * Turns the handle-based calls into calls on WaveOutDevice objects. Opening checks the format,
 * opens a back-end, gives it to a new device and enters that device in a mutex-guarded set; the
 * calls that take a handle look it up there first and answer MMSYSERR_INVALHANDLE when it is
 * absent. The lock covers the set, not the device call that follows, so callers must not close a
 * handle that another thread is still using. Where opening, writing or closing fails in the device
 * or back-end, a sentence is recorded for waveOutGetErrorTextA.
 */
#include "WaveOut.h"

#include "WaveOutBackend.h"
#include "WaveOutDevice.h"
#include "WaveOutError.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace korvel {

namespace {

// Guards openDevices. It is not held while a device method runs: pause, restart and reset wait for
// the device thread, whose callback may itself call waveOutWrite and need this lock.
std::mutex stateMutex;
std::set<WaveOutDevice*> openDevices;

// Compares pointer values without dereferencing them, so a null or already deleted handle can be
// checked too.
WaveOutDevice* lookUp(HWAVEOUT hwo) {
    std::lock_guard lock(stateMutex);
    return openDevices.contains(hwo) ? hwo : nullptr;
}

// Accepts PCM whose derived fields agree with the basic ones: 16-bit stereo at 44100 Hz needs
// block align 2 * 16 / 8 = 4 and 4 * 44100 = 176400 bytes per second. That product is taken in 64
// bits so that a huge rate cannot wrap round to a matching value.
bool validFormat(const WaveFormat& f) {
    const unsigned bits = f.wBitsPerSample;
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels > 0 && f.nSamplesPerSec > 0 &&
           (bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
           f.nBlockAlign == f.nChannels * bits / 8 &&
           f.nAvgBytesPerSec == uint64_t(f.nBlockAlign) * f.nSamplesPerSec;
}

std::string describe(const WaveFormat& f) {
    return "format tag " + std::to_string(f.wFormatTag) + ", " + std::to_string(f.nChannels) +
           " channels, " + std::to_string(f.nSamplesPerSec) + " Hz, " +
           std::to_string(f.wBitsPerSample) + " bits, block align " +
           std::to_string(f.nBlockAlign) + ", " + std::to_string(f.nAvgBytesPerSec) +
           " bytes per second";
}

// Records the sentence under its code and passes the code through, so an error path stays a single
// return.
MMRESULT failed(MMRESULT code, std::string detail) {
    recordErrorDetail(code, std::move(detail));
    return code;
}

// Opens the back-end before the device, because the device's constructor takes it over and starts
// the thread that uses it. *phwo is written last, so on failure it keeps the null that waveOutOpen
// put there.
MMRESULT openDevice(HWAVEOUT* phwo, const WaveFormat& format, WaveOutNotify notify,
                    const WaveOutConfig& config, WaveOutProcess process) {
    if (!validFormat(format)) {
        return failed(WAVERR_BADFORMAT, "The output device does not support this format (" +
                                            describe(format) +
                                            "); it plays 8-, 16-, 24- or "
                                            "32-bit PCM.");
    }
    std::unique_ptr<WaveOutBackend> backend;
    std::string detail;
    const MMRESULT rc = openWaveOutBackend(config, format, process.periodBytes, &backend, &detail);
    if (rc != MMSYSERR_NOERROR) {
        return failed(rc, std::move(detail));
    }
    try {
        // The empty braces select the default reopen policy. The constructor throws when it cannot
        // create its eventfd or thread, which the handler below turns into MMSYSERR_NOMEM with the
        // reason.
        auto* device = new WaveOutDevice(std::move(backend), std::move(notify), config.lost, {},
                                         std::move(process), format.nBlockAlign);
        std::lock_guard lock(stateMutex);
        openDevices.insert(device);
        *phwo = device;
    } catch (const std::exception& e) {
        return failed(MMSYSERR_NOMEM,
                      std::string("The output device could not be started: ") + e.what() + ".");
    }
    return MMSYSERR_NOERROR;
}

} // namespace

unsigned waveOutGetNumDevs() {
    return 1;
}

// Describes the device from the configured string alone; nothing is opened, so success does not
// mean that waveOutOpen will succeed.
MMRESULT waveOutGetDevCapsA(unsigned deviceId, WaveOutCaps* caps, const WaveOutConfig& config) {
    if (deviceId != 0) {
        return MMSYSERR_BADDEVICEID;
    }
    if (caps == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    const std::string& device = config.device;
    const DeviceAddress address = parseDeviceAddress(device);
    switch (address.kind) {
    case DeviceAddress::Kind::Alsa:
        caps->szPname = "ALSA " + address.target;
        break;
    case DeviceAddress::Kind::Null:
        caps->szPname = "Null output (silent)";
        break;
    case DeviceAddress::Kind::Capture:
        caps->szPname = "Capture to " + address.target;
        break;
    // A string that does not parse is shown as it stands; opening it fails with MMSYSERR_NODRIVER.
    case DeviceAddress::Kind::Unknown:
        caps->szPname = device;
        break;
    }
    // Fixed values, not probed from the device; waveOutOpen also takes other rates, widths and
    // channel counts.
    caps->dwFormats = WAVE_FORMAT_4S16;
    caps->wChannels = 2;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, unsigned deviceId, const WaveFormat* format,
                     WaveOutNotify notify, const WaveOutConfig& config, WaveOutProcess process) {
    if (phwo == nullptr || format == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *phwo = nullptr;
    // Checked after *phwo is cleared, so a wrong device number also leaves the caller with a null
    // handle.
    if (deviceId != 0) {
        return MMSYSERR_BADDEVICEID;
    }
    return openDevice(phwo, *format, std::move(notify), config, std::move(process));
}

std::string waveOutOpenedText(HWAVEOUT hwo) {
    WaveOutDevice* device = lookUp(hwo);
    return device != nullptr ? device->opened() : std::string();
}

MMRESULT waveOutGetVolume(HWAVEOUT hwo, uint32_t* volume) {
    WaveOutDevice* device = lookUp(hwo);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (volume == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *volume = device->volume();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT hwo, uint32_t volume) {
    WaveOutDevice* device = lookUp(hwo);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    device->setVolume(volume);
    return MMSYSERR_NOERROR;
}

// Just sets a flag; no memory is locked or copied. A null lpData is accepted with length 0, and
// such a header still passes through the queue and is reported.
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WaveHeader* header) {
    if (lookUp(hwo) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (header == nullptr || (header->lpData == nullptr && header->dwBufferLength > 0)) {
        return MMSYSERR_INVALPARAM;
    }
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WaveHeader* header) {
    if (lookUp(hwo) == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (header == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    // The device thread may still read a queued header, so it stays prepared until it has come
    // back.
    if (header->dwFlags & WHDR_INQUEUE) {
        return WAVERR_STILLPLAYING;
    }
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WaveHeader* header) {
    WaveOutDevice* device = lookUp(hwo);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (header == nullptr || (header->lpData == nullptr && header->dwBufferLength > 0)) {
        return MMSYSERR_INVALPARAM;
    }
    if (!(header->dwFlags & WHDR_PREPARED)) {
        return WAVERR_UNPREPARED;
    }
    // WAVERR_STILLPLAYING means this header is already queued, a caller's mistake that needs no
    // detail. Other errors mean the device has failed for good, and its stored reason is recorded
    // with the code.
    const MMRESULT rc = device->write(header);
    return rc == WAVERR_STILLPLAYING || rc == MMSYSERR_NOERROR ? rc : failed(rc, device->failure());
}

MMRESULT waveOutPause(HWAVEOUT hwo) {
    WaveOutDevice* device = lookUp(hwo);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    device->pause();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT hwo) {
    WaveOutDevice* device = lookUp(hwo);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    device->restart();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
    WaveOutDevice* device = lookUp(hwo);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    device->reset();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT hwo, uint64_t* heardBytes) {
    WaveOutDevice* device = lookUp(hwo);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (heardBytes == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *heardBytes = device->heard();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetUnderruns(HWAVEOUT hwo, uint64_t* underruns) {
    WaveOutDevice* device = lookUp(hwo);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (underruns == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    *underruns = device->underruns();
    return MMSYSERR_NOERROR;
}

// Joins the device thread, lets the back-end finish, then unregisters and deletes the device.
MMRESULT waveOutClose(HWAVEOUT hwo) {
    WaveOutDevice* device = lookUp(hwo);
    if (device == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    std::string detail;
    const MMRESULT rc = device->close(&detail);
    // Buffers are still queued: the device was left running and registered, so the caller can
    // reset it and close again.
    if (rc == WAVERR_STILLPLAYING) {
        return rc;
    }
    {
        // Erased before the delete, so that a later lookup does not return a pointer to freed
        // memory.
        std::lock_guard lock(stateMutex);
        openDevices.erase(device);
    }
    delete device;
    return rc == MMSYSERR_NOERROR ? rc : failed(rc, std::move(detail));
}

MMRESULT waveOutGetErrorTextA(MMRESULT error, char* text, unsigned size) {
    if (text == nullptr || size == 0) {
        return MMSYSERR_INVALPARAM;
    }
    std::string message;
    const bool known = errorText(error, &message);
    // One byte is kept for the terminator: with size 5, "Hello!" is cut to "Hell". An unknown code
    // still leaves a terminated string, beside MMSYSERR_BADERRNUM.
    const size_t n = std::min<size_t>(message.size(), size - 1);
    std::memcpy(text, message.data(), n);
    text[n] = '\0';
    return known ? MMSYSERR_NOERROR : MMSYSERR_BADERRNUM;
}

} // namespace korvel
