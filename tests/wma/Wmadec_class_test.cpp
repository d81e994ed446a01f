#include "wma/Wmadec_class.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <numeric>
#include <vector>

namespace korvel {
namespace {

TASF_AUDIO_PARAMS make_params(int tag, uint32_t rate, int channels, int bit_rate, int flags) {
    TASF_AUDIO_PARAMS p;
    p.format_tag = static_cast<int16_t>(tag);
    p.sample_rate = rate;
    p.nb_channels = channels;
    p.bit_rate = bit_rate;
    p.block_align = 1000;
    p.bits_per_sample = 16;
    if (tag == 0x160) {
        p.extra_size = 4;
        p.extra_data[2] = static_cast<uint8_t>(flags);
        p.extra_data[3] = static_cast<uint8_t>(flags >> 8);
    } else {
        p.extra_size = 10;
        p.extra_data[4] = static_cast<uint8_t>(flags);
        p.extra_data[5] = static_cast<uint8_t>(flags >> 8);
    }
    return p;
}

struct SetupCase {
    int tag;
    uint32_t rate;
    int channels;
    int bit_rate;
    int flags;
    int frame_bits;
    float bps_c;
    int noise_coding;
    int coef_vlc_table;
    int offset_bits;
    int nb_block_sizes;
};

TEST(WmadecSetup, StreamFigures) {
    const SetupCase cases[] = {
        // 44.1 kHz stereo v2 128k: offset_bits = floor(log2 372) + 2.
        {0x161, 44100, 2, 128000, 0x0003, 11, 2.3219f, 0, 2, 10, 1},
        // 22.05 kHz mono v2 20k: noise coding on, table 2 (rate below 32000).
        {0x161, 22050, 1, 20000, 0x0001, 10, 0.90703f, 1, 2, 8, 1},
        // 32 kHz v1 uses 1024-sample frames; v2 at the same rate 2048.
        // (v1 keeps the rate as its noise row, v2 counts 32000 as 22050).
        {0x160, 32000, 2, 64000, 0x0001, 10, 1.6f, 1, 2, 9, 1},
        {0x161, 32000, 2, 64000, 0x0001, 11, 1.6f, 0, 2, 10, 1},
        // Variable block length with bits 3-4 = 3 at 64k per channel: m = 6, limited to 4.
        {0x161, 44100, 2, 128000, 0x001F, 11, 2.3219f, 0, 2, 10, 5},
        // Bits 3-4 = 1 at 16k per channel: m = 2, three sizes; noise on, table 0.
        {0x161, 44100, 2, 32000, 0x000D, 11, 0.58050f, 1, 0, 8, 3},
        // 48 kHz counts as 44100: noise off at bps_c 1.067, table 1.
        {0x161, 48000, 2, 64000, 0x0001, 11, 1.06667f, 0, 1, 9, 1},
        // 8 kHz: noise coding ends above 0.75 bits per sample.
        {0x161, 8000, 1, 12000, 0x0001, 9, 1.5f, 0, 2, 8, 1},
        {0x161, 8000, 1, 5000, 0x0001, 9, 0.625f, 1, 2, 7, 1},
        // 16 kHz mono v1.
        {0x160, 16000, 1, 16000, 0x0000, 9, 1.0f, 1, 2, 8, 1},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " " << c.rate << " " << c.channels << " "
                                        << c.bit_rate << " " << c.flags);
        auto d = std::make_unique<TWMADEC_class>(
            make_params(c.tag, c.rate, c.channels, c.bit_rate, c.flags));
        ASSERT_TRUE(d->ok);
        EXPECT_EQ(d->frame_bits, c.frame_bits);
        EXPECT_EQ(d->frame_samples, 1 << c.frame_bits);
        EXPECT_NEAR(d->bps_c, c.bps_c, 1e-4);
        EXPECT_EQ(d->use_noise_coding, c.noise_coding);
        EXPECT_EQ(d->coef_vlc_table, c.coef_vlc_table);
        EXPECT_EQ(d->offset_bits, c.offset_bits);
        EXPECT_EQ(d->use_nb_block_sizes, c.nb_block_sizes);
        EXPECT_EQ(d->rt_code_coef_vlc0, 1);
        EXPECT_EQ(d->rt_code_coef_vlc1, 1);
        EXPECT_EQ(d->coef_start, c.tag == 0x160 ? 3 : 0);
    }
}

TEST(WmadecSetup, NoiseRegionFollowsRate) {
    // 22050 Hz mono at 20k: f = 11025 * 0.7, so the noise region starts at 1024 * 2 * f / 22050.
    auto d = std::make_unique<TWMADEC_class>(make_params(0x161, 22050, 1, 20000, 1));
    ASSERT_TRUE(d->ok);
    EXPECT_EQ(d->noise_start[0], 717);
    EXPECT_EQ(d->coef_end[0], 1024 - 92);
}

// The exponent bands tile the block, the noise bands tile [noise_start, coef_end).
TEST(WmadecSetup, BandsTileTheBlock) {
    for (int tag : {0x160, 0x161}) {
        for (uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u}) {
            SCOPED_TRACE(testing::Message() << tag << " " << rate);
            // Low rate with variable blocks: every block size, noise coding on.
            auto d = std::make_unique<TWMADEC_class>(
                make_params(tag, rate, 2, static_cast<int>(rate / 4), 0x001D));
            ASSERT_TRUE(d->ok);
            ASSERT_EQ(d->use_noise_coding, 1);
            for (int k = 0; k < d->use_nb_block_sizes; ++k) {
                const int len = d->frame_samples >> k;
                const int bands =
                    std::accumulate(d->band_widths[k], d->band_widths[k] + d->band_count[k], 0);
                EXPECT_EQ(bands, len) << k;
                const int noise = std::accumulate(
                    d->noise_band_widths[k], d->noise_band_widths[k] + d->noise_band_count[k], 0);
                EXPECT_EQ(noise, d->coef_end[k] - d->noise_start[k]) << k;
                EXPECT_GT(d->noise_start[k], d->coef_start);
            }
        }
    }
    // The fixed 44.1 kHz version 2 row for 512-sample blocks.
    auto d = std::make_unique<TWMADEC_class>(make_params(0x161, 44100, 2, 128000, 0x001F));
    EXPECT_EQ(d->band_count[2], 17);
    EXPECT_EQ(d->band_widths[2][16], 152);
}

TEST(WmadecSetup, NoiseValues) {
    for (int flags : {1, 0}) {
        auto d = std::make_unique<TWMADEC_class>(make_params(0x161, 22050, 1, 20000, flags));
        ASSERT_TRUE(d->ok);
        const float scale = flags ? 0.02f : 0.04f;
        EXPECT_EQ(d->noise_scale, scale);
        const float norm = std::sqrt(3.0f) * -(1.0f / 2147483648.0f) * scale;
        EXPECT_FLOAT_EQ(d->noise_values[0], 314160.0f * norm);
        const auto seed1 = static_cast<int32_t>(static_cast<uint32_t>(314160ull * 314159ull + 1));
        EXPECT_FLOAT_EQ(d->noise_values[1], static_cast<float>(seed1) * norm);
        // Negative factor: a positive seed gives a negative value.
        EXPECT_LT(d->noise_values[0], 0.0f);
    }
}

TEST(WmadecSetup, RefusedParameters) {
    struct Case {
        int tag;
        uint32_t rate;
        int channels;
        int bit_rate;
    } cases[] = {
        {0x162, 44100, 2, 128000},  // WMA Pro
        {0x0001, 44100, 2, 128000}, // PCM
        {0x161, 44100, 3, 128000},  // more channels than the format has
        {0x161, 44100, 0, 128000},     {0x161, 0, 2, 128000},
        {0x161, 44100, 2, 2000000000}, // offset field wider than one read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " " << c.rate << " " << c.channels);
        auto d =
            std::make_unique<TWMADEC_class>(make_params(c.tag, c.rate, c.channels, c.bit_rate, 1));
        EXPECT_FALSE(d->ok);
        uint8_t data[16] = {0x12, 0x34};
        int16_t out[64];
        int bytes = 99;
        EXPECT_EQ(d->decode_superframe(out, bytes, data, 8), -1);
        EXPECT_EQ(bytes, 0);
    }
}

// Without the bit reservoir only a stream's first frame carries the block sizes. When they do
// not parse (a size index of 3 of 3 sizes: -100), the next frames go on from valid sizes: the
// sizes of 0 a reset decoder held made the block size index 9, beyond every per-size table (a
// crash, found by fuzz_wmadec in a file's header: version 1, 5666 Hz stereo, 134 Mbit/s).
TEST(WmadecSuperframe, UnreadBlockSizesLeaveValidOnes) {
    // 16 kHz mono at 64 kbit/s with variable blocks, no reservoir: 3 sizes, 2-bit size fields.
    auto d = std::make_unique<TWMADEC_class>(make_params(0x161, 16000, 1, 64000, 0x0004));
    ASSERT_TRUE(d->ok);
    ASSERT_EQ(d->use_bit_reservoir, 0);
    ASSERT_EQ(d->use_nb_block_sizes, 3);
    d->reset();
    std::vector<int16_t> out(TWMADEC_class::MAX_SUPERFRAME_BYTES / 2);
    int bytes = -1;
    uint8_t first[64 + 4] = {0xFF, 0xFF};
    EXPECT_EQ(d->decode_superframe(out.data(), bytes, first, 64), -1);
    EXPECT_EQ(d->last_error, WMA_BAD_PREV_BLOCK_SIZE);
    // Next size 0, the channel has data, then whatever follows.
    for (const uint8_t fill : {0x00, 0x55, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(fill));
        uint8_t next[64 + 4];
        std::fill(std::begin(next), std::end(next), fill);
        next[0] = 0x20;
        const int r = d->decode_superframe(out.data(), bytes, next, 64);
        EXPECT_TRUE(r == -1 || r == 1000) << r;
        EXPECT_EQ(bytes, r < 0 ? 0 : 512 * 2);
    }
}

TEST(WmadecPcm, TruncatesTowardZeroAndClips) {
    const struct {
        float in;
        int out;
    } cases[] = {{-0.7f, 0},          {0.7f, 0},         {-1.5f, -1},       {1.99f, 1},
                 {32767.0f, 32767},   {32767.9f, 32767}, {40000.0f, 32767}, {-32768.0f, -32768},
                 {-32768.9f, -32768}, {-1e30f, -32768},  {std::nanf(""), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(TWMADEC_class::to_pcm(c.in), c.out) << c.in;
    }
}

} // namespace
} // namespace korvel
