#include "mp3/Mp3FrameHeader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace korvel {

namespace {

// ISO/IEC 11172-3 and 13818-3 bit rates in kbit/s by [lsf][layer - 1][index].
constexpr int kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

constexpr int kSampleRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

} // namespace

uint32_t Mp3HeaderWord(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

bool IsMp3FrameHeader(uint32_t header) {
    return (header & 0xffe00000u) == 0xffe00000u && ((header >> 17) & 3) != 0 &&
           ((header >> 12) & 0xf) != 0xf && ((header >> 10) & 3) != 3 && (header & 3) != 2;
}

Mp3FrameHeader DecodeMp3FrameHeader(uint32_t header) {
    Mp3FrameHeader h;
    if (header & (1u << 20)) {
        h.lsf = (header & (1u << 19)) ? 0 : 1;
        h.mpeg25 = 0;
    } else {
        h.lsf = 1;
        h.mpeg25 = 1;
    }
    h.layer = 4 - int((header >> 17) & 3);
    h.errorProtection = int((header >> 16) & 1) ^ 1;
    h.bitrateIndex = int((header >> 12) & 0xf);
    h.samplingIndex = int((header >> 10) & 3) + (h.mpeg25 ? 6 : h.lsf * 3);
    h.padding = int((header >> 9) & 1);
    h.extension = int((header >> 8) & 1);
    h.mode = int((header >> 6) & 3);
    h.modeExtension = int((header >> 4) & 3);
    h.copyright = int((header >> 3) & 1);
    h.original = int((header >> 2) & 1);
    h.emphasis = int(header & 3);
    return h;
}

int Mp3FrameHeader::SamplesPerSec() const {
    return kSampleRates[samplingIndex];
}

int Mp3FrameHeader::BitrateKbps() const {
    return kBitrates[lsf][layer - 1][bitrateIndex];
}

int Mp3FrameHeader::FrameLength() const {
    const int rate = BitrateKbps();
    if (rate == 0) {
        return 0;
    }
    switch (layer) {
    case 1:
        return (rate * 12000 / SamplesPerSec() + padding) * 4;
    case 2:
        return rate * 144000 / SamplesPerSec() + padding;
    default:
        return rate * 144000 / (SamplesPerSec() << lsf) + padding;
    }
}

int Mp3FrameHeader::SamplesPerFrame() const {
    if (layer == 1) {
        return 384;
    }
    return layer == 3 && lsf ? 576 : 1152;
}

std::array<std::string, 3> DescribeMp3FrameHeader(const Mp3FrameHeader& h) {
    static const char* const kModes[4] = {"Stereo", "Joint-Stereo", "Dual-Channel",
                                          "Single-Channel"};
    static const char* const kLayers[4] = {"Unknown", "I", "II", "III"};
    auto yesNo = [](int bit) { return bit ? "Yes" : "No"; };
    char line[3][160];
    std::snprintf(line[0], sizeof line[0],
                  "MPEG %s, Layer: %s, Freq: %ld, mode: %s, modext: %d, BPF : %d\n",
                  h.mpeg25 ? "2.5" : (h.lsf ? "2.0" : "1.0"), kLayers[h.layer],
                  long(h.SamplesPerSec()), kModes[h.mode], h.modeExtension, h.FrameLength());
    std::snprintf(line[1], sizeof line[1],
                  "Channels: %d, copyright: %s, original: %s, CRC: %s, emphasis: %d.\n",
                  h.Channels(), yesNo(h.copyright), yesNo(h.original), yesNo(h.errorProtection),
                  h.emphasis);
    std::snprintf(line[2], sizeof line[2], "Bitrate: %d Kbits/s, Extension value: %d\n",
                  h.BitrateKbps(), h.extension);
    return {line[0], line[1], line[2]};
}

namespace {

// The longest frame the bit-rate tables give (Layer II at 8 kHz, 160 kbit/s, padded); a
// free-format frame is taken to be no longer.
constexpr int kMaxFrameLength = 2881;
// Bytes one search may spend looking for the headers that follow free-format candidates, so
// that hostile input costs a bounded time.
constexpr int kFreeFormatBudget = 1 << 20;

bool SameStream(const Mp3FrameHeader& a, const Mp3FrameHeader& b) {
    return a.lsf == b.lsf && a.mpeg25 == b.mpeg25 && a.layer == b.layer &&
           a.samplingIndex == b.samplingIndex;
}

bool HeaderOfStreamAt(const uint8_t* bytes, const Mp3FrameHeader& first) {
    const uint32_t word = Mp3HeaderWord(bytes);
    return IsMp3FrameHeader(word) && SameStream(DecodeMp3FrameHeader(word), first);
}

enum class Confirmation { Confirmed, Refuted, BeyondBytes };

// The first 0xFF (where every header starts) in [from, end), or end: memchr passes the other
// bytes many at a time.
int NextSyncByte(const uint8_t* bytes, int from, int end) {
    if (from >= end) {
        return end;
    }
    const void* at = std::memchr(bytes + from, 0xff, size_t(end - from));
    return at != nullptr ? int(static_cast<const uint8_t*>(at) - bytes) : end;
}

// Whether a frame of the header's stream follows the header at i; for free format the next
// header of its stream within reach gives the length, each byte looked at costing one of the
// budget.
Confirmation Confirm(const uint8_t* bytes, int count, int i, const Mp3FrameHeader& h, int& length,
                     int& budget) {
    length = h.FrameLength();
    if (length > 0) {
        if (i + length + 4 > count) {
            return Confirmation::BeyondBytes;
        }
        return HeaderOfStreamAt(bytes + i + length, h) ? Confirmation::Confirmed
                                                       : Confirmation::Refuted;
    }
    Mp3FrameHeader lowest = h;
    lowest.bitrateIndex = 1;
    lowest.padding = 0;
    const int to = i + kMaxFrameLength;
    // The last place a whole header can be read at.
    const int last = std::min(to, count - 4);
    int j = i + lowest.FrameLength();
    while (j <= last) {
        // Up to the next sync byte, or through the last place when there is none.
        const int next = NextSyncByte(bytes, j, last + 1);
        const int through = std::min(next, last);
        budget -= through - j + 1;
        if (budget < 0) {
            return Confirmation::Refuted;
        }
        if (next <= last && HeaderOfStreamAt(bytes + next, h)) {
            length = next - i;
            return Confirmation::Confirmed;
        }
        j = through + 1;
    }
    return j <= to ? Confirmation::BeyondBytes : Confirmation::Refuted;
}

} // namespace

Mp3FirstFrame FindFirstFrame(const uint8_t* bytes, int count) {
    Mp3FirstFrame unconfirmed;
    int budget = kFreeFormatBudget;
    for (int i = NextSyncByte(bytes, 0, count - 3); i < count - 3;
         i = NextSyncByte(bytes, i + 1, count - 3)) {
        const uint32_t word = Mp3HeaderWord(bytes + i);
        if (!IsMp3FrameHeader(word)) {
            continue;
        }
        int length = 0;
        switch (Confirm(bytes, count, i, DecodeMp3FrameHeader(word), length, budget)) {
        case Confirmation::Confirmed:
            return {i, length, true};
        case Confirmation::BeyondBytes:
            if (unconfirmed.offset < 0) {
                unconfirmed = {i, length, false};
            }
            break;
        case Confirmation::Refuted:
            break;
        }
    }
    return unconfirmed;
}

bool GetWaveformat0(WaveFormatEx& wfx, const uint8_t* bytes, int count, int& nFrameSize,
                    int* headerOffset) {
    nFrameSize = 1;
    const Mp3FirstFrame first = FindFirstFrame(bytes, count);
    if (first.offset < 0) {
        return false;
    }
    const Mp3FrameHeader h = DecodeMp3FrameHeader(Mp3HeaderWord(bytes + first.offset));
    const unsigned rate = unsigned(h.BitrateKbps());
    const unsigned samplesPerSec = unsigned(h.SamplesPerSec());
    wfx.nSamplesPerSec = samplesPerSec;
    wfx.nChannels = uint16_t(h.Channels());
    wfx.nAvgBytesPerSec = rate * 1000 / 8;
    wfx.nBlockAlign = uint16_t(h.Channels() * 2);
    wfx.wBitsPerSample = 16;
    // The Layer III MPEG-1 length for every header; at least 1, since callers divide by it.
    const unsigned frameSize = rate * 144000 / samplesPerSec + unsigned(h.padding);
    nFrameSize = frameSize > 0 ? int(frameSize) : 1;
    if (headerOffset) {
        *headerOffset = first.offset;
    }
    return true;
}

} // namespace korvel
