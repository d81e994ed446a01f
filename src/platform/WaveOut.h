#pragma once
// The waveform-audio output layer the engine plays through. It keeps the semantics the engine
// relies on: buffers come back in the order they were queued, each returned buffer is reported
// exactly once through the device's notify callback, and a reset hands back every queued buffer
// marked done. The notify callback may run on a back-end thread; callers post from it.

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
    // Written by the back-end thread, read by the engine's drain loop without a lock.
    volatile uint32_t dwFlags = 0;
};

struct WaveOutCaps {
    std::string szPname;
    uint32_t dwFormats = 0;
    uint16_t wChannels = 0;
};

class WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;

// Called once per returned buffer, in queue order, possibly on a back-end thread.
using WaveOutNotify = std::function<void(WaveHeader*)>;

// Which back-end the layer opens: "alsa:<pcm name>", "null", or "capture:<wav path>".
// paced only matters for capture: false records as fast as buffers arrive.
struct WaveOutConfig {
    std::string device = "alsa:default";
    bool paced = false;
};

void waveOutConfigure(const WaveOutConfig& config);
WaveOutConfig waveOutConfiguration();

unsigned waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsA(unsigned deviceId, WaveOutCaps* caps);
MMRESULT waveOutOpen(HWAVEOUT* phwo, unsigned deviceId, const WaveFormat* format,
                     WaveOutNotify notify);
MMRESULT waveOutGetVolume(HWAVEOUT hwo, uint32_t* volume);
MMRESULT waveOutSetVolume(HWAVEOUT hwo, uint32_t volume);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WaveHeader* header);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WaveHeader* header);
MMRESULT waveOutWrite(HWAVEOUT hwo, WaveHeader* header);
MMRESULT waveOutPause(HWAVEOUT hwo);
MMRESULT waveOutRestart(HWAVEOUT hwo);
MMRESULT waveOutReset(HWAVEOUT hwo);
MMRESULT waveOutClose(HWAVEOUT hwo);
MMRESULT waveOutGetErrorTextA(MMRESULT error, char* text, unsigned size);

} // namespace korvel
