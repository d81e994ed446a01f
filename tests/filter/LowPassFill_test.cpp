/*
 * Checks the step that low-pass filters a play buffer in place, block by block, and the start-up
 * report on how blocks fit that buffer. Expected samples come from a direct convolution of the
 * unfiltered input, so each test keeps its input apart from the buffer that gets overwritten.
 * Bytes of 0x55 mark memory that has to stay untouched. The filter object carries history between
 * fills, and the mode argument decides whether a fill uses it.
 */
#include "FilterReference.h"
#include "filter/LowPassFill.h"
#include "filter/Window_class.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvel {
namespace {

using test::convolve;
using test::pack16;
using test::random_samples;
using test::unpack16;

// Equals 432 stereo blocks of 1024 bytes, so a full stereo fill needs no padding.
constexpr std::size_t kPlaybackBufferSize = 442368;
// Extra bytes behind the play buffer that reveal a write past its end.
constexpr std::size_t kSlack = 4608;

std::vector<double> playback_taps() {
    TWINDOWS_class w;
    w.design_lowpass(99.0f, 0.1f, 1.0f);
    return {w.taps().begin(), w.taps().end()};
}

// The input has to include any silence the fill appended, since both lengths must match. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void expect_filtered(const std::vector<std::int16_t>& output,
                     const std::vector<std::int16_t>& input, int channels) {
    const auto exact = convolve(input, channels, playback_taps());
    ASSERT_EQ(output.size(), exact.size());
    for (std::size_t i = 0; i < exact.size(); ++i) {
        ASSERT_LE(std::abs(output[i] - std::clamp(exact[i], -32768.0, 32767.0)), 0.5 + 1e-6) << i;
    }
}

TEST(LowPassFill, PartialMonoFillIsPaddedWithSilence) {
    TFFT2_class f(-1, 99.0, 0.9);
    std::vector<std::uint8_t> buffer(kPlaybackBufferSize + kSlack, 0x55);
    // 500 mono samples are 1000 bytes: one full block of 512 and 488 bytes of a second, which
    // leaves 24 bytes to pad.
    const auto input = random_samples(500, 3);
    const auto bytes = pack16(input);
    std::copy(bytes.begin(), bytes.end(), buffer.begin());

    const auto r = LowPassFill(f, buffer.data(), kPlaybackBufferSize, 1000, -1, 1, 16);
    EXPECT_EQ(r.status, LowPassFillStatus::Filtered);
    EXPECT_EQ(r.blocks, 2);
    EXPECT_TRUE(r.padded);

    // Two blocks of 512 bytes: the input followed by silence, filtered.
    std::vector<std::int16_t> padded_input = input;
    // Silence has to be added before filtering, not after, because the filter's tail rings on into
    // the padded samples.
    padded_input.resize(512, 0);
    expect_filtered(unpack16({buffer.data(), 1024}), padded_input, 1);
    // The rest of the play buffer must be cleared too, or whatever it held before would be heard
    // after the fill.
    EXPECT_TRUE(std::all_of(buffer.begin() + 1024, buffer.begin() + kPlaybackBufferSize,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(buffer.begin() + kPlaybackBufferSize, buffer.end(),
                            [](std::uint8_t b) { return b == 0x55; }));
}

TEST(LowPassFill, FullStereoFillIsWholeBlocks) {
    TFFT2_class f(-1, 99.0, 0.9);
    // 221184 samples are 110592 stereo frames, or 432 blocks of 256.
    const auto input = random_samples(kPlaybackBufferSize / 2, 4);
    auto buffer = pack16(input);
    buffer.resize(kPlaybackBufferSize + kSlack, 0x55);

    const auto r =
        LowPassFill(f, buffer.data(), kPlaybackBufferSize, kPlaybackBufferSize, -1, 2, 16);
    EXPECT_EQ(r.status, LowPassFillStatus::Filtered);
    EXPECT_EQ(r.blocks, 432);
    EXPECT_FALSE(r.padded);
    expect_filtered(unpack16({buffer.data(), kPlaybackBufferSize}), input, 2);
    EXPECT_TRUE(std::all_of(buffer.begin() + kPlaybackBufferSize, buffer.end(),
                            [](std::uint8_t b) { return b == 0x55; }));
}

// A refill with mode 1 continues the stream; a new track with mode -1 forgets the last one.
TEST(LowPassFill, ModeChoosesBetweenContinuingAndStartingFromSilence) {
    // 16384 bytes are exactly 16 stereo blocks. A fill that needed padding would put silence
    // between the two parts and could not match the joined stream.
    const std::size_t fill = 16 * 1024;
    const auto first = random_samples(fill / 2, 5);
    const auto second = random_samples(fill / 2, 6);

    TFFT2_class f(-1, 99.0, 0.9);
    auto a = pack16(first);
    ASSERT_EQ(LowPassFill(f, a.data(), fill, fill, -1, 2, 16).status, LowPassFillStatus::Filtered);
    auto b = pack16(second);
    ASSERT_EQ(LowPassFill(f, b.data(), fill, fill, 1, 2, 16).status, LowPassFillStatus::Filtered);
    std::vector<std::int16_t> joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    auto continued = unpack16(a);
    const auto tail = unpack16(b);
    continued.insert(continued.end(), tail.begin(), tail.end());
    // The first 254 frames of the second fill depend on the end of the first one, so this fails if
    // history is lost between calls.
    expect_filtered(continued, joined, 2);

    // The same object still holds the end of the previous fill; with mode -1 none of it may leak
    // into this output.
    auto c = pack16(second);
    ASSERT_EQ(LowPassFill(f, c.data(), fill, fill, -1, 2, 16).status, LowPassFillStatus::Filtered);
    expect_filtered(unpack16(c), second, 2);
}

TEST(LowPassFill, LeavesTheBufferAloneWhenItCannotFilter) {
    TFFT2_class f(-1, 99.0, 0.9);
    TFFT2_class broken(-1, 5.0, 0.9);
    const struct {
        TFFT2_class* filter;
        std::int64_t n;
        int channels;
        int bits;
        LowPassFillStatus expected;
    } cases[] = {
        {&f, 0, 2, 16, LowPassFillStatus::NothingToFill},
        {&f, -5, 2, 16, LowPassFillStatus::NothingToFill},
        {&f, 1000, 1, 8, LowPassFillStatus::FormatSkipped},
        {&f, 1000, 2, 8, LowPassFillStatus::FormatSkipped},
        {&f, 1000, 2, 24, LowPassFillStatus::FormatSkipped},
        {&f, 1000, 3, 16, LowPassFillStatus::FormatSkipped},
        {&f, 1000, 0, 16, LowPassFillStatus::FormatSkipped},
        {&broken, 1000, 2, 16, LowPassFillStatus::FilterUnusable},
        {&f, 4097, 2, 16, LowPassFillStatus::BeyondBuffer},
    };
    for (const auto& c : cases) {
        // The buffer is smaller than the play buffer, so 4097 bytes is the shortest request that
        // no longer fits. The other cases fit and are refused for their length, format or filter
        // instead.
        std::vector<std::uint8_t> buffer(4096, 0x55);
        const auto r =
            LowPassFill(*c.filter, buffer.data(), buffer.size(), c.n, -1, c.channels, c.bits);
        EXPECT_EQ(r.status, c.expected) << c.n << " " << c.channels << " " << c.bits;
        EXPECT_EQ(r.blocks, 0);
        // Each refusal has to come before the first write, so the sound would go out unfiltered
        // but undamaged.
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(4096, 0x55));
    }
}

TEST(LowPassStartup, LinesForThePlaybackFilter) {
    TFFT2_class f(-1, 99.0, 0.9);
    const auto s = LowPassStartupLines(f, kPlaybackBufferSize);
    EXPECT_EQ(s.fft_size, 512);
    EXPECT_EQ(s.len0_half, 256);
    EXPECT_EQ(s.n_zyou, 9);
    // 442368 / (256 frames * 4 bytes) = 432. The lines are compared character by character, so a
    // change of wording fails here.
    EXPECT_EQ(s.kaiser_steps, 432);
    EXPECT_EQ(s.lines, (std::vector<std::string>{
                           "FFT2_clss0 rt_code0= 0",
                           "Kaiser len0_half= 256; n_zyou= 9",
                           "Kaiser step per playback_buffer_size (stero 16bit)= 432",
                       }));
}

// A long design gives a block that does not divide the play buffer.
TEST(LowPassStartup, ReportsBlocksThatDoNotDivideTheBuffer) {
    // Narrowing the transition from 0.1 to 0.001 lengthens the filter about a hundredfold. Blocks
    // of 32768 go 13.5 times into 442368, which leaves a remainder of 16384.
    TFFT2_class f(-1, 99.0, 0.999);
    ASSERT_EQ(f.rt_code(), 0);
    const auto s = LowPassStartupLines(f, kPlaybackBufferSize);
    EXPECT_EQ(s.len0_half, 32768);
    EXPECT_EQ(s.lines.back(), "Error: PLAYBACK_BUFFER_SIZE % kaiser_len0_half is not zero 32768");

    TFFT2_class broken(-1, 5.0, 0.9);
    const auto b = LowPassStartupLines(broken, kPlaybackBufferSize);
    EXPECT_EQ(b.lines.front(), "FFT2_clss0 rt_code0= 111");
    // A failed design has half length 0, by which no remainder can be taken, yet the report must
    // still end with the error line.
    EXPECT_EQ(b.lines.back(), "Error: PLAYBACK_BUFFER_SIZE % kaiser_len0_half is not zero 0");
}

} // namespace
} // namespace korvel
