#include "support/TestData.h"
#include "wma/Wmadec_class.h"
#include "wma_test_files.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace korvel {
namespace {

using wmatest::decode_file;
using wmatest::DecodedFile;
using wmatest::reference_decode;

TEST(WmadecRealEncoder, SilenceDecodesToDigitalSilence) {
    KORVEL_TEST_DATA_FILE(path, "wma/silence-48k-64k.wma");
    const DecodedFile d = decode_file(path);
    ASSERT_TRUE(d.header_ok);
    EXPECT_EQ(d.sample_rate, 48000);
    EXPECT_EQ(d.channels, 2);
    EXPECT_GT(d.superframes, 10);
    EXPECT_EQ(d.failed_superframes, 0);
    ASSERT_FALSE(d.pcm.empty());
    for (size_t i = 0; i < d.pcm.size(); ++i) {
        ASSERT_EQ(d.pcm[i], 0) << i;
    }
}

// Very quiet, variable block lengths and the bit reservoir: every superframe decodes, and the
// samples are those of the reference decoder truncated toward zero. The reference drops the
// first two frames (4096 samples) of the decoder's output.
TEST(WmadecRealEncoder, QuietFileMatchesReference) {
    KORVEL_TEST_DATA_FILE(path, "wma/quiet-44k-128k.wma");
    const DecodedFile d = decode_file(path);
    ASSERT_TRUE(d.header_ok);
    EXPECT_EQ(d.superframes, 7);
    EXPECT_EQ(d.failed_superframes, 0);
    const std::vector<float> ref = reference_decode(path);
    ASSERT_FALSE(ref.empty());
    const wmatest::Agreement a = wmatest::compare_with_reference(ref, d.pcm, 2, 4096, 4096);
    std::printf("quiet-44k-128k: lag %d, %ld samples, SNR %.1f dB vs float reference, "
                "%.4f equal to its truncation, max diff %.0f\n",
                a.lag, a.samples, a.snr_db, a.fraction_equal, a.max_diff);
    EXPECT_GT(a.samples, static_cast<long>(ref.size()) * 9 / 10);
    EXPECT_LE(a.max_diff, 1.0);
    EXPECT_GT(a.fraction_equal, 0.99);
    const double level = wmatest::level_db(d.pcm, 2, 0, 0);
    EXPECT_LT(level, -60.0);
    EXPECT_GT(level, -100.0);
}

// An empty payload yields nothing and empties the reservoir: the next superframe then loses the
// frame that began in the previous one.
// The decoders share their constant tables (code tables, transforms, noise, powers), never their
// state: two files decoded superframe by superframe in turn give what each gives alone.
TEST(WmadecRealEncoder, DecodersInTurnDecodeAsAlone) {
    KORVEL_TEST_DATA_FILE(quiet, "wma/quiet-44k-128k.wma");
    KORVEL_TEST_DATA_FILE(silence, "wma/silence-48k-64k.wma");
    const wmatest::WmaPackets p[2] = {wmatest::read_packets(quiet), wmatest::read_packets(silence)};
    ASSERT_TRUE(p[0].ok && p[1].ok);
    std::vector<int16_t> out(TWMADEC_class::MAX_SUPERFRAME_BYTES / 2);
    std::vector<int16_t> in_turn[2];
    std::unique_ptr<TWMADEC_class> d[2];
    for (int f = 0; f < 2; ++f) {
        d[f] = std::make_unique<TWMADEC_class>(p[f].params);
        ASSERT_TRUE(d[f]->ok);
        d[f]->reset();
    }
    for (size_t i = 0; i < std::max(p[0].payloads.size(), p[1].payloads.size()); ++i) {
        for (int f = 0; f < 2; ++f) {
            if (i < p[f].payloads.size()) {
                int bytes = 0;
                d[f]->decode_superframe(out.data(), bytes, p[f].payloads[i].data(), p[f].length(i));
                in_turn[f].insert(in_turn[f].end(), out.begin(), out.begin() + bytes / 2);
            }
        }
    }
    EXPECT_EQ(in_turn[0], wmatest::decode_file(quiet).pcm);
    EXPECT_EQ(in_turn[1], wmatest::decode_file(silence).pcm);
}

TEST(WmadecSuperframe, ZeroLengthPayloadEmptiesReservoir) {
    KORVEL_TEST_DATA_FILE(path, "wma/quiet-44k-128k.wma");
    const wmatest::WmaPackets p = wmatest::read_packets(path);
    ASSERT_TRUE(p.ok);
    ASSERT_GE(p.payloads.size(), 2u);
    std::vector<int16_t> out(TWMADEC_class::MAX_SUPERFRAME_BYTES / 2);
    const int frame_bytes = 2 * 2048 * 2;
    int with_reservoir = 0;
    int without = 0;
    for (bool empty_between : {false, true}) {
        auto d = std::make_unique<TWMADEC_class>(p.params);
        d->reset();
        int bytes = -1;
        ASSERT_EQ(d->decode_superframe(out.data(), bytes, p.payloads[0].data(), p.length(0)),
                  p.params.block_align);
        if (empty_between) {
            EXPECT_EQ(d->decode_superframe(out.data(), bytes, p.payloads[1].data(), 0), 0);
            EXPECT_EQ(bytes, 0);
        }
        ASSERT_EQ(d->decode_superframe(out.data(), bytes, p.payloads[1].data(), p.length(1)),
                  p.params.block_align);
        (empty_between ? without : with_reservoir) = bytes;
    }
    EXPECT_EQ(without, with_reservoir - frame_bytes);
}

// Truncated, bit-flipped and filled payloads give a clean result (the superframe or -1 with no
// samples), never an access outside the payload, and decoding recovers on later superframes.
TEST(WmadecSuperframe, MalformedPayloads) {
    for (const char* name : {"wma/quiet-44k-128k.wma", "wma/silence-48k-64k.wma"}) {
        SCOPED_TRACE(name);
        KORVEL_TEST_DATA_FILE(path, name);
        const wmatest::WmaPackets p = wmatest::read_packets(path);
        ASSERT_TRUE(p.ok);
        ASSERT_GE(p.payloads.size(), 4u);
        const int frame_bytes = p.params.nb_channels * 2048 * 2;
        std::vector<int16_t> out(TWMADEC_class::MAX_SUPERFRAME_BYTES / 2);
        uint32_t seed = 12345;
        int failures = 0;
        int variants = 0;
        for (int variant = 0; variant < 40; ++variant) {
            auto d = std::make_unique<TWMADEC_class>(p.params);
            d->reset();
            int bytes = 0;
            d->decode_superframe(out.data(), bytes, p.payloads[0].data(), p.length(0));
            const int len = p.length(1);
            std::vector<uint8_t> bad = p.payloads[1];
            int bad_len = len;
            if (variant < 10) {
                const int cuts[] = {1, 2, 3, 5, 8, 20, len / 4, len / 2, len - 10, len - 1};
                bad_len = cuts[variant];
            } else if (variant < 36) {
                for (int flip = 0; flip < 1 + variant % 4; ++flip) {
                    seed = seed * 1103515245u + 12345u;
                    const uint32_t bit = (seed >> 8) % static_cast<uint32_t>(len * 8);
                    bad[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
                }
            } else {
                const uint8_t fills[] = {0x00, 0xFF, 0x55, 0xAA};
                std::fill(bad.begin(), bad.begin() + len, fills[variant - 36]);
            }
            // Exactly the stated length plus the reader's 4 bytes of look-ahead: ASan catches
            // any read beyond.
            std::vector<uint8_t> exact(bad.begin(), bad.begin() + bad_len + 4);
            const int r = d->decode_superframe(out.data(), bytes, exact.data(), bad_len);
            ++variants;
            if (r < 0) {
                ++failures;
                EXPECT_EQ(r, -1);
                EXPECT_EQ(bytes, 0);
            } else {
                EXPECT_EQ(r, p.params.block_align);
                EXPECT_EQ(bytes % frame_bytes, 0);
                EXPECT_LE(bytes, TWMADEC_class::MAX_SUPERFRAME_BYTES);
            }
            d->decode_superframe(out.data(), bytes, p.payloads[2].data(), p.length(2));
            EXPECT_EQ(d->decode_superframe(out.data(), bytes, p.payloads[3].data(), p.length(3)),
                      p.params.block_align)
                << variant;
            EXPECT_GT(bytes, 0);
        }
        // Some of the damage is noticed and refused.
        EXPECT_GT(failures, 0);
        EXPECT_LT(failures, variants);
    }
}

} // namespace
} // namespace korvel
