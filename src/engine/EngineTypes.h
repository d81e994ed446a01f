#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace korvel {

// Where the engine and its parts write their log lines.
using LogFn = std::function<void(const std::string&)>;

constexpr int PLAYBACK_BUFFER_SIZE = 442368; // one fill: six output blocks
constexpr int OUTPUT_BLOCK_SIZE = 73728;     // one device buffer
constexpr int PLAY_BUFFER_SLACK = 4608;      // one decoded MP3 frame beyond the end
constexpr int PLAY_BUFFER_ALLOCATION = PLAYBACK_BUFFER_SIZE + PLAY_BUFFER_SLACK;
constexpr int CARRY_BUFFER_SIZE = 4608;
constexpr int INPUT_BUFFER_SIZE = 16384;
constexpr int OUTPUT_BUFFER_COUNT = 4;

// Window messages of the main window.
constexpr unsigned MM_WOM_DONE = 0x3BD;
constexpr unsigned USR_OUTBLOCK = 0x8191;
constexpr unsigned USR_PLAY = 0x8193;

enum EStatus : uint8_t { StatusRunning = 0, StatusError = 1, StatusDone = 2, StatusStop = 3 };

enum SourceKind : int32_t { SourceWav = 1, SourceMp3 = 2, SourceStream = 3, SourceWma = 4 };

// The 18-byte format record of a WAV fmt chunk, little-endian on disk.
struct WaveFormatEx {
    uint16_t wFormatTag = 1;
    uint16_t nChannels = 2;
    uint32_t nSamplesPerSec = 44100;
    uint32_t nAvgBytesPerSec = 176400;
    uint16_t nBlockAlign = 4;
    uint16_t wBitsPerSample = 16;
    uint16_t cbSize = 0;

    // Overwrites the fields covered by the first `size` bytes of a little-endian record.
    void AssignPrefix(const uint8_t* bytes, unsigned size);
};

} // namespace korvel
