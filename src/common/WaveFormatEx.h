#pragma once
// The format record of PCM audio as a WAV file's fmt chunk stores it: read from WAV files, built
// from an MP3 frame header, written into the WAV files we make.

#include <cstdint>

namespace korvel {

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
