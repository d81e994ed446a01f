/*
 * Turns samples into the byte form the filter works on and back, and supplies repeatable noise and
 * the expected filter output. It uses no code of the filter under test, so agreement between the
 * two means something.
 */
#pragma once
// Independent reference maths for the filter tests: byte packing and direct linear convolution.

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace korvel::test {

// Low byte first, whatever the host's byte order: -2 is 0xFFFE and becomes FE FF.
inline std::vector<std::uint8_t> pack16(std::span<const std::int16_t> samples) {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto u = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return bytes;
}

// Inverse of pack16; an odd last byte is dropped.
inline std::vector<std::int16_t> unpack16(std::span<const std::uint8_t> bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return samples;
}

// Covers the full 16-bit range, so filtering can overshoot and exercise clamping.
inline std::vector<std::int16_t> random_samples(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    std::vector<std::int16_t> samples(count);
    for (auto& s : samples) {
        s = static_cast<std::int16_t>(dist(rng));
    }
    return samples;
}

// Causal convolution of each channel of interleaved samples with taps, from silence, in double.
inline std::vector<double> convolve(std::span<const std::int16_t> samples, int channels,
                                    std::span<const double> taps) {
    const std::size_t frames = samples.size() / channels;
    std::vector<double> out(samples.size(), 0.0);
    for (int c = 0; c < channels; ++c) {
        for (std::size_t t = 0; t < frames; ++t) {
            double acc = 0.0;
            // Stopping at k = t treats samples before the start as zero; frame 0 uses taps[0]
            // alone. The result is neither rounded nor clamped, so callers do that.
            for (std::size_t k = 0; k < taps.size() && k <= t; ++k) {
                acc += taps[k] * samples[(t - k) * channels + c];
            }
            out[t * channels + c] = acc;
        }
    }
    return out;
}

} // namespace korvel::test
