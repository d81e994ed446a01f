#pragma once
// MPEG audio frame headers: the decoder library's header test (any layer), the header decode,
// its three-line description, and the first-frame search that builds a source format.

#include "common/WaveFormatEx.h"

#include <array>
#include <cstdint>
#include <string>

namespace korvel {

// The word of four bytes, the first one most significant.
uint32_t Mp3HeaderWord(const uint8_t* bytes);

// Frame sync, a layer, a bit-rate index other than 15, a sampling-frequency index other than 3
// and an emphasis other than 2.
bool IsMp3FrameHeader(uint32_t header);

struct Mp3FrameHeader {
    int lsf = 0;    // 1 for MPEG-2 and MPEG-2.5
    int mpeg25 = 0; // 1 for MPEG-2.5 (the version bit pattern 0x), as the decoder treats it
    int layer = 0;  // 1, 2 or 3
    int errorProtection = 0; // 1 when a CRC follows the header
    int bitrateIndex = 0;    // 0 is free format
    int samplingIndex = 0;   // into the nine-entry rate table
    int padding = 0;
    int extension = 0; // the private bit
    int mode = 0;      // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int modeExtension = 0;
    int copyright = 0;
    int original = 0;
    int emphasis = 0;

    int SamplesPerSec() const;
    int Channels() const { return mode == 3 ? 1 : 2; }
    int BitrateKbps() const; // 0 for free format
    // Length of the whole frame including its header; 0 for free format.
    int FrameLength() const;
    // PCM samples per channel in one frame.
    int SamplesPerFrame() const;
};

// Decodes a word that IsMp3FrameHeader accepts.
Mp3FrameHeader DecodeMp3FrameHeader(uint32_t header);

// The three lines, each ending in "\n": version, layer, rate, mode, mode extension and frame
// length; channels, copyright, original, CRC and emphasis; bit rate and private bit.
std::array<std::string, 3> DescribeMp3FrameHeader(const Mp3FrameHeader& header);

// A first frame: where its header starts and how long the frame is (for free format, up to the
// next header).
struct Mp3FirstFrame {
    int offset = -1; // -1 when there is none
    int length = 0;
    bool confirmed = false; // by the header that follows
};

// The first frame header in bytes[0, count) that the next one confirms: a header of the same
// version, layer and rate follows at its frame length (free format: within a frame's reach).
// Bytes that only look like a header, in junk before the audio or mid-frame, are passed over.
// When no header is confirmed, the first whose confirmation lies beyond the bytes counts.
Mp3FirstFrame FindFirstFrame(const uint8_t* bytes, int count);

// Searches the first frame header in bytes[0, count) as FindFirstFrame does; on success fills the
// rate, channels, average bytes per second, block align and bits per sample of wfx (format tag and
// extra size stay as they were), sets nFrameSize and returns true. Otherwise wfx is unchanged,
// nFrameSize is 1 and the result is false. nFrameSize is never below 1 (a free-format first frame
// gives 1). headerOffset, when given, receives the offset of the header found.
bool GetWaveformat0(WaveFormatEx& wfx, const uint8_t* bytes, int count, int& nFrameSize,
                    int* headerOffset = nullptr);

} // namespace korvel
