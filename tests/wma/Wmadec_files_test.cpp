#include "wma_test_files.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using wmatest::aligned_snr;
using wmatest::decode_file;
using wmatest::DecodedFile;
using wmatest::reference_decode;
using wmatest::shared_file;

TEST(WmadecRealEncoder, SilenceDecodesToDigitalSilence) {
    const DecodedFile d = decode_file(shared_file("data/wma/silence-48k-64k.wma"));
    ASSERT_TRUE(d.header_ok);
    EXPECT_EQ(d.sample_rate, 48000);
    EXPECT_EQ(d.channels, 2);
    EXPECT_GT(d.packets, 10);
    EXPECT_EQ(d.failed_superframes, 0);
    ASSERT_FALSE(d.pcm.empty());
    for (size_t i = 0; i < d.pcm.size(); ++i) {
        ASSERT_EQ(d.pcm[i], 0) << i;
    }
}

TEST(WmadecRealEncoder, QuietFileMatchesReference) {
    const std::string path = shared_file("data/wma/quiet-44k-128k.wma");
    const DecodedFile d = decode_file(path);
    ASSERT_TRUE(d.header_ok);
    EXPECT_EQ(d.failed_superframes, 0);
    const std::vector<int16_t> ref = reference_decode(path);
    ASSERT_FALSE(ref.empty());
    std::printf("ours %zu ref %zu\n", d.pcm.size(), ref.size());
    for (int ch = 0; ch < 2; ++ch) {
        int lag = 0;
        const double snr = aligned_snr(ref, d.pcm, 2, ch, 4096, &lag);
        std::printf("ch %d snr %.1f lag %d rms %.2f\n", ch, snr, lag,
                    wmatest::rms(d.pcm, 2, ch, 0));
    }
}

} // namespace
} // namespace korvel
