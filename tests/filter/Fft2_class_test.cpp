/*
 * Compares the FFT low-pass filter with slow reference maths: a direct DFT for its transforms and
 * spectra, and a direct convolution for its filtered samples. The reference taps come straight
 * from the window design, so an error in the transform cannot cancel itself out. Block tests pack
 * 16-bit samples into bytes, pass them in place through one filter object and unpack the result.
 * That object carries history from block to block, so block order matters and the first call has
 * to start from silence.
 */
#include "FilterReference.h"
#include "filter/Fft2_class.h"
#include "filter/Window_class.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <vector>

namespace korvel {
namespace {

using Complex = std::complex<double>;
using test::convolve;
using test::pack16;
using test::random_samples;
using test::unpack16;

// Sums n products for each of the n bins, with the minus sign and without scaling, which is the
// convention the forward transform is held to.
std::vector<Complex> naive_dft(const std::vector<Complex>& x) {
    const std::size_t n = x.size();
    std::vector<Complex> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        Complex acc = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            // The index product is reduced modulo n because the exponential repeats after n steps;
            // small angles keep the rounding error low. For n = 512 and k = j = 511 the product
            // 261121 becomes 1.
            acc += x[j] * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * j % n) /
                                              static_cast<double>(n));
        }
        out[k] = acc;
    }
    return out;
}

// Maps a natural index to its place in bit-reversed order. With 9 bits, 1 becomes 256 and 3
// becomes 384; with 0 bits the result is 0, which the one-point transform needs.
std::size_t reverse_bits(std::size_t i, int bits) {
    std::size_t r = 0;
    for (int b = 0; b < bits; ++b) {
        r |= ((i >> b) & 1u) << (bits - 1 - b);
    }
    return r;
}

// The fixed seed makes a failure repeatable, and the braces guarantee that the real part is drawn
// before the imaginary one.
std::vector<Complex> random_complex(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<Complex> x(n);
    for (auto& v : x) {
        v = {dist(rng), dist(rng)};
    }
    return x;
}

// The taps of the playback design, computed without the transform.
std::vector<double> playback_taps() {
    // These arguments have to describe the same design as the filters built with 99.0 and 0.9: the
    // transition width 0.1 here is 1 minus that 0.9.
    TWINDOWS_class w;
    w.design_lowpass(99.0f, 0.1f, 1.0f);
    return {w.taps().begin(), w.taps().end()};
}

// Filters in place, one block per call. The input has to be a whole number of blocks, or the last
// call would run past the end of the bytes; a stereo block of the playback filter is 256 * 2 * 2 =
// 1024 bytes.
std::vector<std::int16_t> run_blocks(TFFT2_class& f, const std::vector<std::int16_t>& input,
                                     int channels) {
    auto bytes = pack16(input);
    const std::size_t block_bytes = static_cast<std::size_t>(f.half_size()) * 2 * channels;
    for (std::size_t off = 0; off < bytes.size(); off += block_bytes) {
        // Mode -1 on the first block starts from silence; mode 1 on later blocks keeps the history
        // that joins them without a seam.
        EXPECT_TRUE(f.filter_block(bytes.data() + off, channels, off == 0 ? -1 : 1));
    }
    return unpack16(bytes);
}

TEST(Fft2Class, PlaybackSetUp) {
    TFFT2_class f(-1, 99.0, 0.9);
    EXPECT_EQ(f.rt_code(), 0);
    EXPECT_TRUE(f.design_mode());
    EXPECT_TRUE(f.usable());
    EXPECT_EQ(f.tap_count(), 255);
    // Convolving 256 new samples with 255 taps spans 256 + 255 - 1 = 510 values, so 512 points are
    // enough.
    EXPECT_EQ(f.order(), 9);
    EXPECT_EQ(f.size(), 512);
    EXPECT_EQ(f.half_size(), 256);
}

// Both stored spectra against a direct DFT of the zero-padded taps.
TEST(Fft2Class, FilterSpectraAreTheTapsTransformed) {
    TFFT2_class f(-1, 99.0, 0.9);
    const auto taps = playback_taps();
    std::vector<Complex> padded(512);
    std::copy(taps.begin(), taps.end(), padded.begin());
    const auto expected = naive_dft(padded);
    ASSERT_EQ(f.filter_spectrum().size(), 512u);
    ASSERT_EQ(f.filter_spectrum_scaled().size(), 512u);
    for (std::size_t k = 0; k < 512; ++k) {
        EXPECT_LT(std::abs(f.filter_spectrum()[k] - expected[k]), 1e-12) << k;
        // The scaled copy is stored in bit-reversed order, bin 1 at index 256 for example, and
        // already holds the factor 1/512. Reordering it or scaling it elsewhere as well would
        // break this pairing.
        EXPECT_LT(std::abs(f.filter_spectrum_scaled()[reverse_bits(k, 9)] - expected[k] / 512.0),
                  1e-14)
            << k;
    }
}

TEST(Fft2Class, ForwardTransformMatchesNaiveDft) {
    TFFT2_class playback(-1, 99.0, 0.9);
    for (int order : {0, 1, 2, 3, 6, 9, 10}) {
        TFFT2_class plain(order, 0.0, 0.0);
        // Order 9 runs on the object built by the filter design, so that way of construction has
        // its transform checked too; the other orders use an object built from the order alone.
        TFFT2_class& f = order == 9 ? playback : plain;
        ASSERT_EQ(f.size(), 1 << order);
        const auto x = random_complex(f.size(), 100 + order);
        const auto expected = naive_dft(x);
        // Rounding error grows with the length, so the limit does too: 1e-12 for one point, about
        // 1e-9 for 1024.
        const double tolerance = 1e-12 * f.size();

        // The transform overwrites its argument, so each output order gets its own copy of x. True
        // asks for natural order, false leaves the bins bit-reversed.
        auto natural = x;
        ASSERT_TRUE(f.fft_dif(natural, true));
        auto reversed = x;
        ASSERT_TRUE(f.fft_dif(reversed, false));
        for (std::size_t k = 0; k < x.size(); ++k) {
            EXPECT_LT(std::abs(natural[k] - expected[k]), tolerance) << order << " " << k;
            EXPECT_LT(std::abs(reversed[reverse_bits(k, order)] - expected[k]), tolerance)
                << order << " " << k;
        }
    }
}

TEST(Fft2Class, RefusesWrongLengthAndPlainFiltering) {
    TFFT2_class plain(4, 0.0, 0.0);
    EXPECT_FALSE(plain.usable());
    // Order 4 means 16 points, so 8 values must be refused. A transform of eight ones would put 8
    // in the first element; the unchanged 1 shows that none ran.
    std::vector<Complex> z(8, Complex{1.0, 0.0});
    EXPECT_FALSE(plain.fft_dif(z, true));
    EXPECT_EQ(z[0], Complex(1.0, 0.0));
    std::vector<std::uint8_t> bytes(64, 0x12);
    EXPECT_FALSE(plain.filter_block(bytes.data(), 1, -1));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(64, 0x12));
}

// A design that cannot be built reports every missing array and filters nothing.
TEST(Fft2Class, FailedDesignIsReportedAndUnusable) {
    // An attenuation of 5 dB is below the 8 dB at which the window design starts to give a length,
    // so there are no taps to build from.
    TFFT2_class f(-1, 5.0, 0.9);
    EXPECT_EQ(f.rt_code(), 111);
    EXPECT_FALSE(f.usable());
    std::vector<std::uint8_t> bytes(1024, 0x34);
    EXPECT_FALSE(f.filter_block(bytes.data(), 2, -1));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(1024, 0x34));

    TFFT2_class huge(25, 0.0, 0.0);
    EXPECT_EQ(huge.rt_code(), 100);
}

// Overlap-save over many blocks equals the causal linear convolution with the 255 taps,
// rounded: never more than half a step away from the clamped exact value.
TEST(Fft2Class, FilterBlockEqualsDirectConvolution) {
    const auto taps = playback_taps();
    for (int channels : {1, 2}) {
        TFFT2_class f(-1, 99.0, 0.9);
        // Full-range noise over 24 blocks crosses 23 block joins, where a mistake in the carried
        // history would show.
        const auto input = random_samples(256 * channels * 24, 7 + channels);
        const auto output = run_blocks(f, input, channels);
        const auto exact = convolve(input, channels, taps);
        ASSERT_EQ(output.size(), exact.size());
        for (std::size_t i = 0; i < exact.size(); ++i) {
            // The absolute taps sum to more than 1, so full-range input can push the exact result
            // beyond 16 bits; the reference is clamped as the output is.
            const double clamped = std::clamp(exact[i], -32768.0, 32767.0);
            // Rounding to an integer costs up to 0.5; the extra 1e-6 allows for floating-point
            // error in the transforms.
            ASSERT_LE(std::abs(output[i] - clamped), 0.5 + 1e-6)
                << "channels " << channels << " sample " << i;
        }
    }
}

TEST(Fft2Class, DirectCurrentPassesAfterTheFilterLength) {
    TFFT2_class f(-1, 99.0, 0.9);
    const std::vector<std::int16_t> input(256 * 2 * 4, 10000);
    const auto output = run_blocks(f, input, 2);
    for (std::size_t frame = 0; frame < 256 * 4; ++frame) {
        for (int c = 0; c < 2; ++c) {
            const int y = output[frame * 2 + c];
            // Up to frame 126 only taps before the centre contribute, and they sum to about (1 -
            // 0.9) / 2 = 0.05, hence the limit of 500. From frame 254 the whole filter lies on the
            // step, and its sum of 1.0000005 gives 10000.005, rounded to 10000. Frames between are
            // left unchecked.
            if (frame < 127) {
                EXPECT_LE(std::abs(y), 500) << frame; // the step has not reached the centre tap
            } else if (frame >= 254) {
                EXPECT_EQ(y, 10000) << frame;
            }
        }
    }
}

// Amplitude of one frequency in a stretch of samples, by correlation.
double tone_amplitude(const std::vector<std::int16_t>& s, int channels, int channel,
                      std::size_t first, std::size_t frames, double omega) {
    // Correlating with both cosine and sine makes the result independent of the tone's phase. The
    // factor 2 / frames undoes the mean of 1/2 that a squared sine has over whole cycles.
    double re = 0.0;
    double im = 0.0;
    for (std::size_t t = first; t < first + frames; ++t) {
        re += s[t * channels + channel] * std::cos(omega * t);
        im += s[t * channels + channel] * std::sin(omega * t);
    }
    return 2.0 * std::hypot(re, im) / frames;
}

// Left carries a full-scale tone at the stopband edge, right a tone at half Nyquist.
TEST(Fft2Class, StopbandToneIsRemovedPassbandTonePasses) {
    const std::size_t frames = 256 * 48;
    const double stop = 0.95 * std::numbers::pi;
    const double pass = 0.5 * std::numbers::pi;
    std::vector<std::int16_t> input(frames * 2);
    for (std::size_t t = 0; t < frames; ++t) {
        input[2 * t] = static_cast<std::int16_t>(std::lround(32767.0 * std::sin(stop * t)));
        // The 0.3 offset makes the four samples of a cycle about 5910, 19107, -5910 and -19107
        // instead of 0, 20000, 0 and -20000.
        input[2 * t + 1] =
            static_cast<std::int16_t>(std::lround(20000.0 * std::sin(pass * t + 0.3)));
    }
    TFFT2_class f(-1, 99.0, 0.9);
    const auto output = run_blocks(f, input, 2);

    // Skips the start-up, which lasts 254 frames for 255 taps.
    const std::size_t settled = 512;
    // The stopband limit below is about 0.37 of one output step, too small to see in single
    // samples, so it takes a correlation over 11776 frames.
    const std::size_t span = frames - settled;
    // 99 dB below full scale; what the output rounding leaves is noise spread over all bins.
    EXPECT_LT(tone_amplitude(output, 2, 0, settled, span, stop),
              32767.0 * std::pow(10.0, -99.0 / 20));
    for (std::size_t t = settled; t < frames; ++t) {
        ASSERT_LE(std::abs(output[2 * t]), 2) << t;
        // Symmetric taps delay the signal by (255 - 1) / 2 = 127 frames, so the output is compared
        // with the input 127 frames earlier.
        ASSERT_LE(std::abs(output[2 * t + 1] - input[2 * (t - 127) + 1]), 1) << t;
    }
    EXPECT_NEAR(tone_amplitude(output, 2, 1, settled, span, pass) /
                    tone_amplitude(input, 2, 1, settled, span, pass),
                1.0, 1e-4);
}

TEST(Fft2Class, RoundingAndClamping) {
    const struct {
        double v;
        int expected;
    } cases[] = {{32767.4, 32767}, {-32768.6, -32768}, {-2.5, -3},       {2.5, 3},
                 {0.49, 0},        {-0.49, 0},         {40000.0, 32767}, {-40000.0, -32768}};
    // Halves round away from zero and values beyond the range saturate: -32768.6 rounds to -32769
    // and is held at -32768. Wrapping instead would turn 40000 into -25536, a loud click.
    for (const auto& c : cases) {
        EXPECT_EQ(to_sample16(c.v), c.expected) << c.v;
    }
}

} // namespace
} // namespace korvel
