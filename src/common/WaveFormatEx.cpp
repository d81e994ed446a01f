/*
 * Lets a format record be overwritten from a byte prefix of any length: the fields are laid out as
 * 18 little-endian bytes, the given bytes are copied over the front, and the fields are read back.
 */
#include "common/WaveFormatEx.h"

#include <algorithm>
#include <array>

namespace korvel {

namespace {

void Put(uint8_t* p, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        p[i] = uint8_t(value >> (8 * i));
    }
}

uint32_t Get(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | p[i];
    }
    return value;
}

} // namespace

void WaveFormatEx::AssignPrefix(const uint8_t* bytes, unsigned size) {
    std::array<uint8_t, 18> record{};
    Put(&record[0], wFormatTag, 2);
    Put(&record[2], nChannels, 2);
    Put(&record[4], nSamplesPerSec, 4);
    Put(&record[8], nAvgBytesPerSec, 4);
    Put(&record[12], nBlockAlign, 2);
    Put(&record[14], wBitsPerSample, 2);
    Put(&record[16], cbSize, 2);
    // Bytes beyond the 18th are ignored, and fields past the prefix keep their values: with size
    // 16, cbSize stays as it was.
    std::copy_n(bytes, std::min<unsigned>(size, 18), record.begin());
    wFormatTag = uint16_t(Get(&record[0], 2));
    nChannels = uint16_t(Get(&record[2], 2));
    nSamplesPerSec = Get(&record[4], 4);
    nAvgBytesPerSec = Get(&record[8], 4);
    nBlockAlign = uint16_t(Get(&record[12], 2));
    wBitsPerSample = uint16_t(Get(&record[14], 2));
    cbSize = uint16_t(Get(&record[16], 2));
}

} // namespace korvel
