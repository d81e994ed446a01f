#pragma once
// The waveform-audio output layer the engine plays through. It keeps the semantics the engine
// relies on: buffers come back in the order they were queued, each returned buffer is reported
// exactly once through the device's notify callback, and a reset hands back every queued buffer
// marked done.
//
// Threading: the notify callback runs on the device's own thread; callers post from it. It may
// write buffers and pause or restart (taking effect once it returns), but must not reset or close
// the device. waveOutPause, waveOutRestart and waveOutReset return only once the device thread
// has taken them up: after waveOutPause no buffer is consumed or returned until waveOutRestart,
// and when waveOutReset returns every buffer it handed back has already been notified. After
// waveOutClose returns no callback runs any more, so the headers may be freed.

#include "common/LogSink.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace korvel {

using MMRESULT = uint32_t;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_BADERRNUM = 8;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_INQUEUE = 0x10;

// dwFormats bit for 44.1 kHz, stereo, 16-bit.
constexpr uint32_t WAVE_FORMAT_4S16 = 0x800;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct WaveFormat {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};

struct WaveHeader {
    uint8_t* lpData = nullptr;
    uint32_t dwBufferLength = 0;
    // The caller's own value; handed to WaveOutProcess::run with the buffer's bytes.
    uintptr_t dwUser = 0;
    // Written by the device thread, read by the engine's drain loop without a lock.
    std::atomic<uint32_t> dwFlags = 0;
};

struct WaveOutCaps {
    std::string szPname;
    uint32_t dwFormats = 0;
    uint16_t wChannels = 0;
};

class WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;

// Called once per returned buffer, in queue order, on the device's thread.
using WaveOutNotify = std::function<void(WaveHeader*)>;

// Which back-end a device opens: "alsa:<pcm name>", "null" (silent, real-time rate), or
// "capture:<wav path>". paced only matters for capture: false records as fast as buffers arrive.
// The caller passes it to each call that names a device.
struct WaveOutConfig {
    std::string device = "alsa:default";
    bool paced = false;
    // Where an output that went away while playing says so, that it is back, or that it was
    // given up (then waveOutWrite fails with that text), on the device's thread.
    LogSink lost;
};

// What the device's thread runs over each period of the queued bytes, in place, just before the
// back-end takes it: `period` holds periodBytes bytes, of which the first `valid` are the
// buffer's and the rest zeros; `user` is the buffer's dwUser. A buffer is cut into periods from
// its start; a frame split between two periods reaches the back-end whole.
struct WaveOutProcess {
    std::function<void(uint8_t* period, size_t valid, uintptr_t user)> run;
    size_t periodBytes = 4096;
};

// One device, number 0: the configured one.
unsigned waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsA(unsigned deviceId, WaveOutCaps* caps, const WaveOutConfig& config);
// Formats: PCM with 8, 16, 24 or 32 bits, block align and byte rate consistent with it.
MMRESULT waveOutOpen(HWAVEOUT* phwo, unsigned deviceId, const WaveFormat* format,
                     WaveOutNotify notify, const WaveOutConfig& config,
                     WaveOutProcess process = {});
// What an open device plays through, as its back-end opened it (for an ALSA PCM its name, card,
// rate and period); empty for a handle that is not open.
std::string waveOutOpenedText(HWAVEOUT hwo);
// 16 bits per channel, left in the low word; kept per device (default 0xFFFFFFFF), not applied to
// the samples.
MMRESULT waveOutGetVolume(HWAVEOUT hwo, uint32_t* volume);
MMRESULT waveOutSetVolume(HWAVEOUT hwo, uint32_t volume);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WaveHeader* header);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WaveHeader* header);
// An output that goes away (its sound server ends, it is unplugged) is reopened every second and
// plays on; after 10 s away, or once it fails for good (a capture file's disk is full), every
// queued buffer comes back and writes fail: MMSYSERR_NODRIVER or MMSYSERR_ERROR.
MMRESULT waveOutWrite(HWAVEOUT hwo, WaveHeader* header);
MMRESULT waveOutPause(HWAVEOUT hwo);
MMRESULT waveOutRestart(HWAVEOUT hwo);
// Keeps the pause state. With nothing queued and the device running, what the sound card still
// holds is played out first; otherwise it is dropped.
MMRESULT waveOutReset(HWAVEOUT hwo);
// The bytes heard since the device opened: those the back-end has taken, less those it still
// holds (its delay).
MMRESULT waveOutGetPosition(HWAVEOUT hwo, uint64_t* heardBytes);
// How often since the device opened its output ran out of bytes and went silent: a paced
// device (null, paced capture) counts a period handed so late that a card of two periods would
// have played out everything written, ALSA the underruns it reports and recovers. 0 where the
// output cannot tell (an unpaced capture).
MMRESULT waveOutGetUnderruns(HWAVEOUT hwo, uint64_t* underruns);
// Refused with WAVERR_STILLPLAYING while buffers are queued. Any other result means the handle is
// gone; MMSYSERR_ERROR then reports that the capture file could not be completed.
MMRESULT waveOutClose(HWAVEOUT hwo);
// For the code that waveOutOpen, waveOutWrite or waveOutClose has just returned, the text names
// the device and the reason; otherwise it is the code's standard text.
MMRESULT waveOutGetErrorTextA(MMRESULT error, char* text, unsigned size);

} // namespace korvel
