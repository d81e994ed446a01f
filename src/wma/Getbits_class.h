#pragma once

#include <cstdint>

namespace korvel {

// Reads a byte buffer as a bit stream, most significant bit of byte 0 first.
// read_bits loads four bytes at the current byte, so a buffer handed to attach must have at
// least 4 readable bytes beyond its stated size.
class TGETBITS_class {
public:
    bool ok = true;

    bool attach(const uint8_t* data, int size_bits);

    // 1 <= n <= 25. Once the position is past the end, returns 255 without moving and clears ok.
    uint32_t read_bits(int n) {
        if (index > size) {
            ok = false;
            overran = true;
            return 255;
        }
        const uint8_t* p = data + (index >> 3);
        uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
                        uint32_t(p[3]);
        word <<= index & 7;
        index += n;
        return word >> (32 - n);
    }

    // Both stop at the ends of the buffer and then return false.
    bool skip(int n) {
        index += n;
        if (index > size) {
            index = size;
            overran = true;
            return false;
        }
        return true;
    }
    bool rewind(int n) {
        index -= n;
        if (index < 0) {
            index = 0;
            return false;
        }
        return true;
    }

    bool align_to_byte();
    int position() const { return index; }
    // Whether a read or a skip since the last attach went past the end (also when a skip,
    // clamping, brought the position back to it): what was read then is not the buffer's.
    bool went_past_end() const { return overran || index > size; }

private:
    const uint8_t* data = nullptr;
    int32_t index = 0; // bit position
    int32_t size = 0;  // valid bits
    bool overran = false;
};

} // namespace korvel
