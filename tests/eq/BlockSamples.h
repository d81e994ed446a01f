#pragma once
// Building and reading 16- and 24-bit PCM blocks for the chain tests.

#include "eq/EqualizerChain.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvel::test {

inline std::vector<uint8_t> MakeBlock(const std::vector<int32_t>& samples, int bytes) {
    std::vector<uint8_t> block(kEqualizerBlockBytes, 0);
    for (size_t i = 0; i < samples.size() && (i + 1) * bytes <= block.size(); ++i) {
        auto v = static_cast<uint32_t>(samples[i]);
        for (int k = 0; k < bytes; ++k) {
            block[i * bytes + k] = static_cast<uint8_t>(v >> (8 * k));
        }
    }
    return block;
}

inline std::vector<int32_t> ReadBlock(const std::vector<uint8_t>& block, int bytes) {
    std::vector<int32_t> samples(block.size() / bytes);
    for (size_t i = 0; i < samples.size(); ++i) {
        uint32_t v = 0;
        for (int k = 0; k < bytes; ++k) {
            v |= static_cast<uint32_t>(block[i * bytes + k]) << (8 * k);
        }
        // sign-extend from the sample's width
        int shift = 32 - 8 * bytes;
        samples[i] = static_cast<int32_t>(v << shift) >> shift;
    }
    return samples;
}

// Every sample of a block set to one value.
inline std::vector<uint8_t> FilledBlock(int32_t value, int bytes) {
    return MakeBlock(std::vector<int32_t>(kEqualizerBlockBytes / bytes, value), bytes);
}

} // namespace korvel::test
