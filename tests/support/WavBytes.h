#pragma once
// Builds WAV files byte by byte, so tests can make exactly the header they need.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace korvel::test {

class WavBytes {
public:
    WavBytes& Id(const char* id) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(uint8_t(id[i]));
        }
        return *this;
    }
    WavBytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(uint8_t(v >> (8 * i)));
        }
        return *this;
    }
    WavBytes& U16(uint16_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
        return *this;
    }
    WavBytes& Raw(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // RIFF header plus a 16-byte PCM fmt chunk.
    WavBytes& Header(uint16_t channels, uint32_t rate, uint16_t bits) {
        const uint16_t align = uint16_t(channels * bits / 8);
        return Id("RIFF")
            .U32(0)
            .Id("WAVE")
            .Id("fmt ")
            .U32(16)
            .U16(1)
            .U16(channels)
            .U32(rate)
            .U32(rate * align)
            .U16(align)
            .U16(bits);
    }
    WavBytes& Data(const std::vector<uint8_t>& samples) {
        return Id("data").U32(uint32_t(samples.size())).Raw(samples);
    }

    void Save(const std::string& path) const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    std::vector<uint8_t> bytes;
};

// Deterministic non-silent PCM bytes (a ramp that never repeats within a fill).
inline std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return v;
}

} // namespace korvel::test
