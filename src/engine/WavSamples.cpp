/*
 * Turns samples of the codings that are not 16-bit PCM into 16-bit ones, each on its own and with
 * no state kept between calls. ConvertWavSamples steps through the input by the width
 * WavSampleBytes gives, and Convert picks the arithmetic: rounding shifts for integers, scaling
 * for reals, a table lookup for the G.711 codes. Both tables are built at compile time by running
 * the expansion functions over all 256 codes.
 */
#include "WavSamples.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace korvel {

namespace {

// G.711 expansions of the 8-bit code words to 16-bit linear values.
constexpr int16_t ExpandMuLaw(uint8_t code) {
    // Mu-law codes are stored inverted. Code 0xFF becomes 0 and expands to 0; code 0x00 becomes
    // 0xFF, so t is 252 << 7 = 32256 and the result is 132 - 32256 = -32124.
    const int u = ~code & 0xFF;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) != 0 ? 0x84 - t : t - 0x84);
}

constexpr int16_t ExpandALaw(uint8_t code) {
    // A-law has alternate bits toggled, and a set top bit means positive. Code 0xD5 gives a =
    // 0x80, segment 0 and the value 8; code 0x2A gives a = 0x7F and -(504 << 6) = -32256.
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0) {
        t += 8;
    } else {
        t = (t + 0x108) << (segment - 1);
    }
    return int16_t((a & 0x80) != 0 ? t : -t);
}

template <int16_t (*Expand)(uint8_t)> constexpr std::array<int16_t, 256> Table() {
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[size_t(i)] = Expand(uint8_t(i));
    }
    return table;
}

constexpr auto MU_LAW = Table<ExpandMuLaw>();
constexpr auto A_LAW = Table<ExpandALaw>();

// Takes 64 bits so that callers can add their rounding term before clipping.
int16_t Clip16(int64_t v) {
    return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

uint64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = v << 8 | p[i];
    }
    return v;
}

int16_t FromReal(double f) {
    // NaN fails both limit comparisons below and would reach lrint, which has no defined value for
    // it.
    if (std::isnan(f)) {
        return 0;
    }
    // 0.5 gives 16384 and -1.0 gives exactly -32768, but 1.0 gives 32768, one too many, and is
    // clipped to 32767. Infinities end at the limits as well.
    const double v = f * 32768.0;
    return v >= 32767.0 ? int16_t(32767) : v <= -32768.0 ? int16_t(-32768) : int16_t(std::lrint(v));
}

int16_t FromFloat(const uint8_t* p) {
    return FromReal(double(std::bit_cast<float>(uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                                                uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)));
}

int16_t Convert(WavCoding coding, const uint8_t* p) {
    switch (coding) {
    case WavCoding::Pcm8:
        return int16_t((p[0] - 128) * 256);
    case WavCoding::Pcm24: {
        // The three bytes fill the top of the word, so the shift back by 8 extends the sign.
        // Adding 128 rounds to nearest: 0x7FFFFF would become 32768, hence the clip.
        const int32_t v =
            int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
        return Clip16((int64_t(v >> 8) + 128) >> 8);
    }
    case WavCoding::Pcm32: {
        const int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                  uint32_t(p[3]) << 24);
        // The sum is made in 64 bits, since adding 32768 near INT32_MAX would overflow 32.
        return Clip16((int64_t(v) + 32768) >> 16);
    }
    case WavCoding::Float32:
        return FromFloat(p);
    case WavCoding::Float64:
        return FromReal(std::bit_cast<double>(Le64(p)));
    case WavCoding::ALaw:
        return A_LAW[p[0]];
    case WavCoding::MuLaw:
        return MU_LAW[p[0]];
    case WavCoding::AsIs:
        break;
    }
    return 0;
}

} // namespace

const char* WavCodingName(WavCoding coding) {
    switch (coding) {
    case WavCoding::AsIs:
        return "16-bit PCM";
    case WavCoding::Pcm8:
        return "8-bit PCM";
    case WavCoding::Pcm24:
        return "24-bit PCM";
    case WavCoding::Pcm32:
        return "32-bit PCM";
    case WavCoding::Float32:
        return "32-bit float";
    case WavCoding::Float64:
        return "64-bit float";
    case WavCoding::ALaw:
        return "A-law";
    case WavCoding::MuLaw:
        return "mu-law";
    }
    return "";
}

int WavSampleBytes(WavCoding coding) {
    switch (coding) {
    case WavCoding::Pcm24:
        return 3;
    case WavCoding::Pcm32:
    case WavCoding::Float32:
        return 4;
    case WavCoding::Float64:
        return 8;
    case WavCoding::Pcm8:
    case WavCoding::ALaw:
    case WavCoding::MuLaw:
        return 1;
    case WavCoding::AsIs:
        break;
    }
    return 0;
}

void ConvertWavSamples(WavCoding coding, const uint8_t* in, int samples, uint8_t* out) {
    const int width = WavSampleBytes(coding);
    for (int i = 0; i < samples; ++i) {
        // Going through uint16_t keeps the bit pattern of negative values, and writing byte by
        // byte makes the output little-endian on any host.
        const auto v = uint16_t(Convert(coding, in + i * width));
        out[2 * i] = uint8_t(v);
        out[2 * i + 1] = uint8_t(v >> 8);
    }
}

} // namespace korvel
