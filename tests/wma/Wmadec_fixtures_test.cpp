#include "WmaFixture.h"
#include "support/TempDir.h"
#include "wma/Wmadec_class.h"
#include "wma_test_files.h"

#include <cmath>
#include <cstdio>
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
    const test::TempDir temp;
    const std::string dir = temp.path().string();
};

// Our decode of ffmpeg's file as ffmpeg wrote it, against ffmpeg's own decoding: without noise
// coding the same samples up to rounding; with it, the same block and band levels (our noise
// table has the opposite sign to the reference's, its factor being -2^-31, so the substituted
// noise differs sample by sample). The re-packed file decodes to the same samples.
void expect_matches_reference(const fixtures::WmaFixture& fx, const std::string& label,
                              wmatest::DecodedFile& d, int& frame) {
    d = wmatest::decode_file(fx.ffmpeg_path);
    ASSERT_TRUE(d.header_ok);
    EXPECT_EQ(d.failed_superframes, 0);
    const wmatest::DecodedFile repacked = wmatest::decode_file(fx.wma_path);
    EXPECT_EQ(repacked.superframes, d.superframes);
    EXPECT_TRUE(repacked.pcm == d.pcm);

    const auto decoder =
        std::make_unique<TWMADEC_class>(wmatest::read_packets(fx.ffmpeg_path).params);
    frame = decoder->frame_samples;
    const int channels = d.channels;
    std::vector<float> ref = wmatest::reference_decode(fx.ffmpeg_path);
    // The reference ends the stream its own way (its last frame is cut to the play duration
    // and shaped differently): leave its last two frames out.
    ASSERT_GT(ref.size(), static_cast<size_t>(4 * frame * channels));
    ref.resize(ref.size() - static_cast<size_t>(2 * frame * channels));
    // The reference drops the decoder's first two frames.
    const wmatest::Agreement r =
        wmatest::compare_with_reference(ref, d.pcm, channels, 2 * frame, 2 * frame);
    std::printf("%-34s noise coding %d: SNR %6.1f dB, %.4f equal, max diff %.0f", label.c_str(),
                decoder->use_noise_coding, r.snr_db, r.fraction_equal, r.max_diff);
    if (!decoder->use_noise_coding) {
        EXPECT_GE(r.snr_db, 70.0);
        EXPECT_LE(r.max_diff, 1.0);
        std::printf("\n");
        return;
    }
    // Ours, lined up with the reference.
    std::vector<float> ours(ref.size());
    for (size_t i = 0; i < ref.size() && i + 2 * frame * channels < d.pcm.size(); ++i) {
        ours[i] = d.pcm[i + 2 * frame * channels];
    }
    double worst_block = 0;
    const long blocks = static_cast<long>(ref.size()) / channels / frame;
    for (int ch = 0; ch < channels; ++ch) {
        for (long b = 0; b < blocks; ++b) {
            double po = 0;
            double pr = 0;
            for (long i = b * frame; i < (b + 1) * frame; ++i) {
                po += double(ours[i * channels + ch]) * ours[i * channels + ch];
                pr += double(ref[i * channels + ch]) * ref[i * channels + ch];
            }
            // Blocks of near silence (the encoder's start) say nothing about levels.
            if (pr > frame * 100.0) {
                worst_block = std::max(worst_block, std::fabs(10 * std::log10(po / pr)));
            }
        }
    }
    // Bands of about a third of an octave from 100 Hz up to the coded limit.
    std::vector<double> edges = {100};
    while (edges.back() * 1.26 < 0.45 * d.sample_rate) {
        edges.push_back(edges.back() * 1.26);
    }
    double worst_band = 0;
    for (int ch = 0; ch < channels; ++ch) {
        const std::vector<double> lo =
            wmatest::band_levels_db(ours, channels, ch, d.sample_rate, edges);
        const std::vector<double> lr =
            wmatest::band_levels_db(ref, channels, ch, d.sample_rate, edges);
        // Bands far below the loudest (between tones) hold only the coder's floor.
        const double loudest = *std::max_element(lr.begin(), lr.end());
        for (size_t b = 0; b < lo.size(); ++b) {
            if (lr[b] > loudest - 40.0) {
                worst_band = std::max(worst_band, std::fabs(lo[b] - lr[b]));
            }
        }
    }
    std::printf(", block levels within %.2f dB, bands within %.2f dB\n", worst_block, worst_band);
    EXPECT_LE(worst_block, 0.5);
    EXPECT_LE(worst_band, 0.5);
}

fixtures::WmaFixtureOptions options_for(const FixtureCase& c) {
    fixtures::WmaFixtureOptions options;
    options.codec = c.codec;
    options.sample_rate = c.rate;
    options.channels = c.channels;
    options.bit_rate = c.bit_rate;
    return options;
}

std::string label_of(const FixtureCase& c, const char* content) {
    return std::string(c.codec) + " " + std::to_string(c.rate) + " Hz " +
           std::to_string(c.channels) + " ch " + std::to_string(c.bit_rate / 1000) + "k " + content;
}

TEST_F(WmadecFixtures, TonesDecodeLikeSourceAndReference) {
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
        const std::string label = label_of(c, "tones");
        SCOPED_TRACE(label);
        fixtures::WmaFixtureOptions options = options_for(c);
        options.seconds = 2.0;
        // Tones well inside the coded band of the lowest rate.
        options.tones_hz =
            c.channels == 2 ? std::vector<double>{440.0, 1000.0} : std::vector<double>{700.0};
        options.amplitude = 0.4;
        const fixtures::WmaFixture fx = fixtures::make_wma_fixture(options, dir);
        ASSERT_TRUE(fx.ok) << fx.error;

        wmatest::DecodedFile d;
        int frame = 0;
        expect_matches_reference(fx, label, d, frame);
        EXPECT_EQ(d.sample_rate, c.rate);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(std::make_unique<TWMADEC_class>(wmatest::read_packets(fx.wma_path).params)
                      ->use_noise_coding,
                  c.noise_coding ? 1 : 0);

        // Against the source: right length, level and a clean tone.
        const long frames = static_cast<long>(fx.source.size()) / c.channels;
        const long ours = static_cast<long>(d.pcm.size()) / c.channels;
        EXPECT_GE(ours, frames);
        EXPECT_LE(ours, frames + 3 * frame);
        const std::vector<float> source(fx.source.begin(), fx.source.end());
        const wmatest::Agreement s =
            wmatest::compare_with_reference(source, d.pcm, c.channels, 0, 3 * frame);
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
            EXPECT_NEAR(level_diff, 0.0, 0.5) << ch;
            EXPECT_GT(share, 0.99) << ch; // everything else at least 20 dB below the tone
        }
    }
}

// Noise and tone-plus-noise mixes fill every band and every envelope value, where tones leave
// most bands at the floor (a version 1 envelope whose deltas restart from the wrong value
// decodes tones exactly and noise 1-2 dB low).
TEST_F(WmadecFixtures, DenseContentMatchesReference) {
    struct DenseCase {
        FixtureCase format;
        double noise;
    };
    const DenseCase cases[] = {
        {{"wmav1", 44100, 2, 64000, false}, 0.12},  {{"wmav1", 22050, 1, 32000, false}, 0.15},
        {{"wmav1", 22050, 1, 24000, true}, 0.15},   {{"wmav1", 48000, 2, 192000, true}, 0.05},
        {{"wmav2", 44100, 2, 128000, false}, 0.12}, {{"wmav2", 44100, 2, 32000, true}, 0.12},
        {{"wmav2", 8000, 1, 24000, false}, 0.15},   {{"wmav2", 16000, 1, 24000, true}, 0.15},
    };
    for (const DenseCase& c : cases) {
        const std::string label = label_of(c.format, c.noise > 0.1 ? "noise" : "mix");
        SCOPED_TRACE(label);
        fixtures::WmaFixtureOptions options = options_for(c.format);
        options.seconds = 1.5;
        options.tones_hz = {220.0, 1500.0};
        options.amplitude = c.noise > 0.1 ? 0.0 : 0.4;
        options.noise = c.noise;
        const fixtures::WmaFixture fx = fixtures::make_wma_fixture(options, dir);
        ASSERT_TRUE(fx.ok) << fx.error;
        wmatest::DecodedFile d;
        int frame = 0;
        expect_matches_reference(fx, label, d, frame);
        EXPECT_EQ(std::make_unique<TWMADEC_class>(d.sample_rate
                                                      ? wmatest::read_packets(fx.wma_path).params
                                                      : TASF_AUDIO_PARAMS{})
                      ->use_noise_coding,
                  c.format.noise_coding ? 1 : 0);
    }
}

// A decoder reset after another stream (here one it had to refuse part of) decodes exactly as a
// new one: nothing of the reservoir, the overlap, the envelope or the noise carries over
// (noise-coded streams show a carried-over noise position at once).
TEST_F(WmadecFixtures, AResetDecoderDecodesAsANewOne) {
    const FixtureCase cases[] = {
        {"wmav2", 44100, 2, 32000, true},
        {"wmav2", 16000, 2, 32000, true},
        {"wmav1", 16000, 1, 24000, true},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(label_of(c, "noise"));
        fixtures::WmaFixtureOptions options = options_for(c);
        options.seconds = 1.0;
        options.noise = 0.05;
        const fixtures::WmaFixture fx = fixtures::make_wma_fixture(options, dir);
        ASSERT_TRUE(fx.ok) << fx.error;
        const wmatest::WmaPackets p = wmatest::read_packets(fx.wma_path);
        ASSERT_TRUE(p.ok);
        ASSERT_GE(p.payloads.size(), 3u);
        auto decode_all = [&](TWMADEC_class& d) {
            std::vector<int16_t> pcm;
            std::vector<int16_t> out(TWMADEC_class::MAX_SUPERFRAME_BYTES / 2);
            for (size_t i = 0; i < p.payloads.size(); ++i) {
                int bytes = 0;
                d.decode_superframe(out.data(), bytes, p.payloads[i].data(), p.length(i));
                pcm.insert(pcm.end(), out.begin(), out.begin() + bytes / 2);
            }
            return pcm;
        };
        auto fresh = std::make_unique<TWMADEC_class>(p.params);
        fresh->reset();
        const std::vector<int16_t> expected = decode_all(*fresh);
        ASSERT_FALSE(expected.empty());

        auto used = std::make_unique<TWMADEC_class>(p.params);
        used->reset();
        decode_all(*used);
        std::vector<uint8_t> damaged = p.payloads[1];
        for (size_t i = 4; i < damaged.size(); i += 7) {
            damaged[i] ^= 0x5A;
        }
        std::vector<int16_t> out(TWMADEC_class::MAX_SUPERFRAME_BYTES / 2);
        int bytes = 0;
        used->decode_superframe(out.data(), bytes, p.payloads[0].data(), p.length(0));
        used->decode_superframe(out.data(), bytes, damaged.data(), p.length(1));
        used->reset();
        EXPECT_EQ(decode_all(*used), expected);
    }
}

// Without the bit reservoir each superframe is one frame. A frame needing more bits than its
// superframe holds (a superframe cut short, as a damaged block_align cuts them) gives no samples,
// instead of a frame decoded from what lies beyond: it fails with WMA_PAST_END unless what it
// read there failed it first. The same superframe whole still decodes.
TEST_F(WmadecFixtures, AFrameCutShortGivesNothing) {
    fixtures::WmaFixtureOptions options;
    options.seconds = 0.5;
    options.noise = 0.05;
    const fixtures::WmaFixture fx = fixtures::make_wma_fixture(options, dir);
    ASSERT_TRUE(fx.ok) << fx.error;
    const wmatest::WmaPackets p = wmatest::read_packets(fx.wma_path);
    ASSERT_TRUE(p.ok);
    ASSERT_GE(p.payloads.size(), 4u);
    std::vector<int16_t> out(TWMADEC_class::MAX_SUPERFRAME_BYTES / 2);
    const int frame_bytes = 2048 * 2 * 2;
    int past_end = 0;
    for (size_t i = 1; i < 4; ++i) {
        const int len = p.length(i);
        for (const int cut : {1, 2, 3, 8, 64, len / 4, len / 2}) {
            SCOPED_TRACE(testing::Message() << "superframe " << i << " cut to " << cut);
            auto d = std::make_unique<TWMADEC_class>(p.params);
            ASSERT_TRUE(d->ok);
            ASSERT_EQ(d->use_bit_reservoir, 0);
            d->reset();
            int bytes = -1;
            // Exactly the bytes handed in plus the reader's 4 of look-ahead.
            std::vector<uint8_t> cut_short(p.payloads[i].begin(), p.payloads[i].begin() + cut + 4);
            EXPECT_EQ(d->decode_superframe(out.data(), bytes, cut_short.data(), cut), -1);
            EXPECT_EQ(bytes, 0);
            EXPECT_LT(d->last_error, 0);
            past_end += d->last_error == WMA_PAST_END ? 1 : 0;
            EXPECT_EQ(d->decode_superframe(out.data(), bytes, p.payloads[i].data(), len),
                      p.params.block_align);
            EXPECT_EQ(bytes, frame_bytes);
        }
    }
    EXPECT_GT(past_end, 0);
}

} // namespace
} // namespace korvel
