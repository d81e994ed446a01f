#include "WmaFixture.h"
#include "Wmadec_class.h"
#include "wma_test_files.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace korvel {
namespace {

struct FixtureCase {
    const char* codec;
    int rate;
    int channels;
    int bit_rate;
    bool noise_coding; // what the stream's set-up gives
};

// Power of one tone (Goertzel) as a share of the channel's total power over [from, to).
double tone_share(const std::vector<int16_t>& pcm, int channels, int ch, long from, long to,
                  double freq, int rate) {
    const double w = 2 * M_PI * freq / rate;
    double s1 = 0;
    double s2 = 0;
    double total = 0;
    for (long i = from; i < to; ++i) {
        const double x = pcm[i * channels + ch];
        const double s0 = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += x * x;
    }
    const double n = double(to - from);
    const double tone = (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) * 2 / n;
    return total > 0 ? tone / total : 0;
}

class WmadecFixtures : public testing::Test {
protected:
    void SetUp() override { dir = fixtures::make_fixture_dir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(WmadecFixtures, DecodesLikeSourceAndReference) {
    const FixtureCase cases[] = {
        {"wmav2", 44100, 2, 128000, false}, {"wmav2", 44100, 2, 32000, true},
        {"wmav2", 48000, 2, 192000, false}, {"wmav2", 32000, 2, 48000, false},
        {"wmav2", 22050, 1, 24000, true},   {"wmav2", 16000, 2, 32000, true},
        {"wmav2", 11025, 1, 24000, true},   {"wmav2", 8000, 1, 24000, false},
        {"wmav1", 44100, 2, 128000, false}, {"wmav1", 44100, 2, 32000, true},
        {"wmav1", 22050, 2, 64000, false},  {"wmav1", 16000, 1, 24000, true},
        {"wmav1", 8000, 1, 24000, false},
    };
    for (const FixtureCase& c : cases) {
        const std::string label = std::string(c.codec) + " " + std::to_string(c.rate) + " Hz " +
                                  std::to_string(c.channels) + " ch " +
                                  std::to_string(c.bit_rate / 1000) + "k";
        SCOPED_TRACE(label);
        fixtures::WmaFixtureOptions options;
        options.codec = c.codec;
        options.sample_rate = c.rate;
        options.channels = c.channels;
        options.bit_rate = c.bit_rate;
        options.seconds = 2.0;
        // Tones well inside the coded band of the lowest rate.
        options.tones_hz =
            c.channels == 2 ? std::vector<double>{440.0, 1000.0} : std::vector<double>{700.0};
        options.amplitude = 0.4;
        const fixtures::WmaFixture fx = fixtures::make_wma_fixture(options, dir);
        ASSERT_TRUE(fx.ok) << fx.error;

        const wmatest::DecodedFile d = wmatest::decode_file(fx.wma_path);
        ASSERT_TRUE(d.header_ok);
        EXPECT_EQ(d.failed_superframes, 0);
        EXPECT_EQ(d.sample_rate, c.rate);
        EXPECT_EQ(d.channels, c.channels);

        const auto decoder =
            std::make_unique<TWMADEC_class>(wmatest::read_packets(fx.wma_path).params);
        EXPECT_EQ(decoder->use_noise_coding, c.noise_coding ? 1 : 0);
        const int frame = decoder->frame_samples;

        // Against the reference decoder: the same samples up to rounding. With noise coding our
        // noise table has the opposite sign to the reference's (its factor is -2^-31), so the
        // small dither added to every coefficient differs and the agreement is lower.
        std::vector<float> ref = wmatest::reference_decode(fx.ffmpeg_path);
        // The reference ends the stream its own way (its last frame is cut to the play
        // duration and shaped differently): leave its last two frames out.
        ASSERT_GT(ref.size(), static_cast<size_t>(4 * frame * c.channels));
        ref.resize(ref.size() - static_cast<size_t>(2 * frame * c.channels));
        // The reference drops the decoder's first two frames.
        const wmatest::Agreement r =
            wmatest::compare_with_reference(ref, d.pcm, c.channels, 2 * frame, 2 * frame);
        if (c.noise_coding) {
            EXPECT_GT(r.snr_db, 45.0);
        } else {
            EXPECT_GT(r.snr_db, 60.0);
            EXPECT_LE(r.max_diff, 1.0);
            EXPECT_GT(r.fraction_equal, 0.99);
        }

        // Against the source: right length, level and a clean tone.
        const long frames = static_cast<long>(fx.source.size()) / c.channels;
        const long ours = static_cast<long>(d.pcm.size()) / c.channels;
        EXPECT_GE(ours, frames);
        EXPECT_LE(ours, frames + 3 * frame);
        const std::vector<float> source(fx.source.begin(), fx.source.end());
        const wmatest::Agreement s =
            wmatest::compare_with_reference(source, d.pcm, c.channels, 0, 3 * frame);
        std::printf("%-26s ref: SNR %6.1f dB, %.4f equal, max diff %.0f | source: lag %d, "
                    "SNR %5.1f dB",
                    label.c_str(), r.snr_db, r.fraction_equal, r.max_diff, s.lag, s.snr_db);
        for (int ch = 0; ch < c.channels; ++ch) {
            const long from = frames / 4 + s.lag;
            const long to = 3 * frames / 4 + s.lag;
            double ours_power = 0;
            double src_power = 0;
            for (long i = frames / 4; i < 3 * frames / 4; ++i) {
                const double o = d.pcm[(i + s.lag) * c.channels + ch];
                const double x = fx.source[i * c.channels + ch];
                ours_power += o * o;
                src_power += x * x;
            }
            const double level_diff = 10 * std::log10(ours_power / src_power);
            const double share =
                tone_share(d.pcm, c.channels, ch, from, to, options.tones_hz[ch], c.rate);
            std::printf(" | ch%d level %+.2f dB, tone %.1f dB", ch, level_diff,
                        10 * std::log10(std::max(1e-12, 1 - share)));
            EXPECT_NEAR(level_diff, 0.0, 0.5) << ch;
            EXPECT_GT(share, 0.99) << ch; // everything else at least 20 dB below the tone
        }
        std::printf("\n");
    }
}

} // namespace
} // namespace korvel
