// Pins the decoder's exact output: speed work on the bit reader, code tables, envelope and
// transform must leave every sample as it was.
#include "WmaFixture.h"
#include "support/TempDir.h"
#include "support/TestData.h"
#include "wma/Wmadec_class.h"
#include "wma_test_files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace korvel {
namespace {

struct Fnv1a {
    uint64_t h = 14695981039346656037ull;
    void byte(uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    }
    void word(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            byte(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    void samples(const int16_t* p, int count) {
        for (int i = 0; i < count; ++i) {
            byte(static_cast<uint8_t>(p[i]));
            byte(static_cast<uint8_t>(static_cast<uint16_t>(p[i]) >> 8));
        }
    }
};

struct Decoded {
    uint64_t hash = 0;
    std::vector<int16_t> pcm;
};

// Decodes the superframes in order into one hash of each result, byte count and the samples.
Decoded decode(const wmatest::WmaPackets& p, const std::vector<std::vector<uint8_t>>& frames,
               const std::vector<int>& lengths) {
    auto d = std::make_unique<TWMADEC_class>(p.params);
    EXPECT_TRUE(d->ok);
    d->reset();
    std::vector<int16_t> out(TWMADEC_class::MAX_SUPERFRAME_BYTES / 2);
    Fnv1a f;
    Decoded result;
    for (size_t i = 0; i < frames.size(); ++i) {
        int bytes = 0;
        const int r = d->decode_superframe(out.data(), bytes, frames[i].data(), lengths[i]);
        f.word(static_cast<uint32_t>(r));
        f.word(static_cast<uint32_t>(bytes));
        f.samples(out.data(), bytes / 2);
        result.pcm.insert(result.pcm.end(), out.begin(), out.begin() + bytes / 2);
    }
    result.hash = f.h;
    return result;
}

Decoded decode_file(const std::string& path) {
    const wmatest::WmaPackets p = wmatest::read_packets(path);
    EXPECT_TRUE(p.ok);
    EXPECT_FALSE(p.payloads.empty());
    std::vector<int> lengths;
    for (size_t i = 0; i < p.payloads.size(); ++i) {
        lengths.push_back(p.length(i));
    }
    return decode(p, p.payloads, lengths);
}

// On a mismatch the samples are written beside the pinned hash, as raw 16-bit little-endian
// PCM, so that the changed output can be listened to or compared.
void expect_golden(const std::string& name, const Decoded& d, uint64_t expected) {
    if (d.hash == expected) {
        return;
    }
    const std::filesystem::path dir = std::filesystem::path(KORVEL_BINARY_DIR) / "golden";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / (name + ".actual.s16");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(d.pcm.data()),
               static_cast<std::streamsize>(d.pcm.size() * sizeof(int16_t)));
    ADD_FAILURE() << name << ": hash 0x" << std::hex << d.hash << ", expected 0x" << expected
                  << "; output in " << file.string();
}

TEST(WmadecGolden, RealEncoderFiles) {
    KORVEL_TEST_DATA_FILE(quiet, "wma/quiet-44k-128k.wma");
    KORVEL_TEST_DATA_FILE(silence, "wma/silence-48k-64k.wma");
    expect_golden("quiet-44k-128k", decode_file(quiet), 0x2df295073c3d2bb0ull);
    expect_golden("silence-48k-64k", decode_file(silence), 0x0a595a9ce4455811ull);
}

// Damaged superframes run the decoder's refusal and past-the-end paths: the same results and
// samples, superframe by superframe, including the recovery afterwards.
TEST(WmadecGolden, DamagedSuperframes) {
    KORVEL_TEST_DATA_FILE(path, "wma/quiet-44k-128k.wma");
    const wmatest::WmaPackets p = wmatest::read_packets(path);
    ASSERT_TRUE(p.ok);
    ASSERT_GE(p.payloads.size(), 4u);
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> lengths;
    uint32_t seed = 777;
    for (int variant = 0; variant < 24; ++variant) {
        for (size_t i = 0; i < 4; ++i) {
            std::vector<uint8_t> f = p.payloads[i];
            int len = p.length(i);
            if (i == 1 && variant < 8) {
                len = len * (variant + 1) / 9;
            } else if (i == 1) {
                for (int flip = 0; flip < 1 + variant % 3; ++flip) {
                    seed = seed * 1103515245u + 12345u;
                    const uint32_t bit = (seed >> 8) % static_cast<uint32_t>(len * 8);
                    f[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
                }
            }
            frames.push_back(std::move(f));
            lengths.push_back(len);
        }
    }
    expect_golden("damaged-superframes", decode(p, frames, lengths), 0x999383871eb65dedull);
}

// No file at hand has line-spectral envelopes: reading the quiet file's bits as if it had them
// gives meaningless but fixed samples through that path.
TEST(WmadecGolden, LspEnvelopePath) {
    KORVEL_TEST_DATA_FILE(path, "wma/quiet-44k-128k.wma");
    wmatest::WmaPackets p = wmatest::read_packets(path);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.params.format_tag, 0x161);
    ASSERT_GE(p.params.extra_size, 6);
    ASSERT_EQ(p.params.extra_data[4] & 1, 1);
    p.params.extra_data[4] &= 0xFE;
    std::vector<int> lengths;
    for (size_t i = 0; i < p.payloads.size(); ++i) {
        lengths.push_back(p.length(i));
    }
    expect_golden("lsp-envelope", decode(p, p.payloads, lengths), 0x7282a6c823892a30ull);
}

// ffmpeg's encoder is deterministic, so its files (and our decode of them) are the same on
// every run.
TEST(WmadecGolden, EncodedFixtures) {
    struct Case {
        const char* codec;
        int rate;
        int channels;
        int bit_rate;
        uint64_t hash;
    };
    const Case cases[] = {
        {"wmav2", 44100, 2, 128000, 0x996ec202c43d1facull}, // mid/side, no noise coding
        {"wmav2", 44100, 2, 32000, 0xaf7f5a798cba5bbaull},  // noise coding
        {"wmav2", 22050, 1, 24000, 0x5c04cbd2e327bd63ull},  // mono, noise coding
        {"wmav1", 44100, 2, 128000, 0xed0810ca294c2d08ull},
        {"wmav1", 16000, 1, 24000, 0xbe6946732c51235cull}, // noise coding
    };
    const test::TempDir temp;
    const std::string dir = temp.path().string();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.rate) + " " +
                     std::to_string(c.channels) + " " + std::to_string(c.bit_rate));
        fixtures::WmaFixtureOptions o;
        o.codec = c.codec;
        o.sample_rate = c.rate;
        o.channels = c.channels;
        o.bit_rate = c.bit_rate;
        o.seconds = 1.5;
        o.tones_hz = {180.0, 650.0, 2300.0, 5100.0};
        o.amplitude = 0.8;
        const fixtures::WmaFixture fx = fixtures::make_wma_fixture(o, dir);
        ASSERT_TRUE(fx.ok) << fx.error;
        expect_golden(std::string(c.codec) + "-" + std::to_string(c.rate) + "-" +
                          std::to_string(c.channels) + "-" + std::to_string(c.bit_rate),
                      decode_file(fx.wma_path), c.hash);
    }
}

} // namespace
} // namespace korvel
