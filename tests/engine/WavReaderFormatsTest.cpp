// WAV files of every coding as ffmpeg and sox write them, read by the reader and compared with
// ffmpeg's own decoding of the same file.
#include "engine/WavReader.h"
#include "support/CaptureFile.h"
#include "support/TempDir.h"
#include "support/WavBytes.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>

namespace korvel {
namespace {

namespace fs = std::filesystem;

class WavReaderFormats : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // Runs a shell command in the test's folder; the command must succeed.
    void Run(const std::string& command) const {
        const std::string full = "cd '" + dir.string() + "' && " + command + " 2>/dev/null";
        ASSERT_EQ(std::system(full.c_str()), 0) << command;
    }

    void Save(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // ffmpeg's decoding of `wav` as raw samples of `format` (s16le, s32le, f32le).
    std::vector<uint8_t> Reference(const std::string& wav, const std::string& format) const {
        Run("ffmpeg -nostdin -v error -y -i " + wav + " -f " + format + " -c:a pcm_" + format +
            " ref.raw");
        return test::ReadFile(Path("ref.raw"));
    }

    test::TempDir tmp;
    const std::filesystem::path& dir = tmp.path();
};

struct Read {
    WavResult format = WavResult::Ok;
    WavResult data = WavResult::Ok;
    WaveFormatEx output;
    uint32_t outputSize = 0;
    std::string message;
    std::vector<uint8_t> samples;
};

// Everything the reader makes of a file, read in fills of `capacity` bytes.
Read ReadAll(const std::vector<uint8_t>& file, int capacity = 1000) {
    Read r;
    WavReader reader(SpanSource(file), [](const std::string&) {});
    WaveFormatEx wfx;
    r.format = reader.ReadFormat(wfx);
    r.message = reader.Message();
    if (r.format != WavResult::Ok) {
        return r;
    }
    r.output = reader.OutputFormat();
    WavData data;
    r.data = reader.ReadDataHeader(data);
    r.outputSize = reader.OutputSize();
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
    for (int n; (n = reader.ReadSamples(buffer.data(), capacity)) > 0;) {
        r.samples.insert(r.samples.end(), buffer.begin(), buffer.begin() + n);
    }
    return r;
}

std::vector<int16_t> As16(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

// Raw little-endian integers of `width` bytes: the extremes and the values around the rounding
// points first, then noise over the whole range.
std::vector<uint8_t> IntegerSamples(int width, size_t count) {
    const int64_t max = (int64_t(1) << (8 * width - 1)) - 1;
    const int64_t half = int64_t(1) << (8 * width - 17); // half a 16-bit step
    const std::vector<int64_t> edges = {
        max,       -max - 1, max - half + 1, max - half, half,          half - 1, -half,
        -half - 1, 0,        3 * half,       -3 * half,  -3 * half - 1, -max + 1, -max - 1 + half};
    std::vector<uint8_t> bytes;
    for (int64_t v : edges) {
        for (int i = 0; i < width; ++i) {
            bytes.push_back(uint8_t(uint64_t(v) >> (8 * i)));
        }
    }
    const auto noise = test::PatternBytes(count * size_t(width) - bytes.size(), 7);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    return bytes;
}

// Raw floats: a sine that overshoots full scale, and the values that need care.
std::vector<uint8_t> FloatSamples(size_t count) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {
        1.0f,         -1.0f,        0.99999f,      -0.99999f,
        2.5f,         -2.5f,        inf,           -inf,
        0.0f,         -0.0f,        1e-9f,         std::numeric_limits<float>::quiet_NaN(),
        0.5f / 32768, 1.5f / 32768, -0.5f / 32768, -1.5f / 32768};
    for (size_t i = v.size(); i < count; ++i) {
        v.push_back(float(1.3 * std::sin(double(i) * 0.0123)));
    }
    std::vector<uint8_t> bytes(v.size() * 4);
    std::memcpy(bytes.data(), v.data(), bytes.size());
    return bytes;
}

struct Coding {
    const char* name;
    std::vector<uint8_t> raw; // the samples given to the encoder
    std::string encode;       // makes in.wav from in.raw
    const char* reference;    // ffmpeg's decoding to compare with
    uint16_t channels;
};

const char* FF = "ffmpeg -nostdin -v error -y -fflags +bitexact ";

constexpr size_t SAMPLES = 6000; // in every file, over all channels

std::vector<Coding> Codings() {
    const size_t n = SAMPLES;
    const std::string ff = FF;
    const std::string out = " -map_metadata -1 -fflags +bitexact in.wav";
    return {
        {"8-bit PCM", test::PatternBytes(n, 3),
         ff + "-f u8 -ar 22050 -ac 1 -i in.raw -c:a pcm_u8" + out, "s16le", 1},
        {"8-bit PCM, stereo", test::PatternBytes(n, 12),
         "sox -t raw -e unsigned -b 8 -r 11025 -c 2 in.raw -t wavpcm in.wav", "s16le", 2},
        {"16-bit PCM", test::PatternBytes(2 * n, 4),
         ff + "-f s16le -ar 44100 -ac 2 -i in.raw -c:a pcm_s16le" + out, "s16le", 2},
        {"16-bit PCM, six channels, extensible", test::PatternBytes(2 * n, 5),
         ff + "-f s16le -ar 48000 -ac 6 -i in.raw -c:a pcm_s16le" + out, "s16le", 6},
        {"24-bit PCM", IntegerSamples(3, n),
         "sox -t raw -e signed -b 24 -r 48000 -c 2 in.raw -t wavpcm in.wav", "s32le", 2},
        {"24-bit PCM, extensible", IntegerSamples(3, n),
         ff + "-f s24le -ar 96000 -ac 2 -i in.raw -c:a pcm_s24le" + out, "s32le", 2},
        {"32-bit PCM", IntegerSamples(4, n),
         "sox -t raw -e signed -b 32 -r 44100 -c 1 in.raw -t wavpcm in.wav", "s32le", 1},
        {"32-bit PCM, extensible", IntegerSamples(4, n),
         ff + "-f s32le -ar 44100 -ac 2 -i in.raw -c:a pcm_s32le" + out, "s32le", 2},
        {"32-bit float", FloatSamples(n),
         "sox -t raw -e floating-point -b 32 -r 44100 -c 2 in.raw -t wavpcm in.wav", "f32le", 2},
        {"32-bit float, extensible", FloatSamples(n),
         ff + "-f f32le -ar 44100 -ac 2 -i in.raw -c:a pcm_f32le" + out, "f32le", 2},
        {"A-law", test::PatternBytes(2 * n, 6),
         ff + "-f s16le -ar 8000 -ac 1 -i in.raw -c:a pcm_alaw" + out, "s16le", 1},
        {"mu-law", test::PatternBytes(2 * n, 8),
         ff + "-f s16le -ar 8000 -ac 2 -i in.raw -c:a pcm_mulaw" + out, "s16le", 2},
    };
}

TEST_F(WavReaderFormats, EachCodingReadsAsFfmpegDecodesIt) {
    for (const Coding& c : Codings()) {
        SCOPED_TRACE(c.name);
        Save("in.raw", c.raw);
        ASSERT_NO_FATAL_FAILURE(Run(c.encode));
        const Read r = ReadAll(test::ReadFile(Path("in.wav")));
        ASSERT_EQ(r.format, WavResult::Ok) << r.message;
        ASSERT_EQ(r.data, WavResult::Ok);
        EXPECT_EQ(r.output.nChannels, c.channels);
        EXPECT_EQ(r.outputSize, r.samples.size());
        const std::vector<uint8_t> ref = Reference("in.wav", c.reference);
        const std::string kind = c.reference;
        ASSERT_FALSE(ref.empty());

        EXPECT_EQ(r.output.wBitsPerSample, 16);
        EXPECT_EQ(r.output.nBlockAlign, c.channels * 2);
        EXPECT_EQ(r.output.nAvgBytesPerSec, r.output.nSamplesPerSec * c.channels * 2u);
        if (kind == "s16le") {
            // 16-bit PCM as it is; 8-bit PCM shifted up losslessly, A-law and mu-law by the
            // G.711 tables, exactly as ffmpeg.
            EXPECT_EQ(r.samples, ref);
            EXPECT_EQ(r.samples.size(), 2 * SAMPLES) << "every sample read";
            continue;
        }
        const std::vector<int16_t> ours = As16(r.samples);
        ASSERT_EQ(ours.size(), ref.size() / 4);
        EXPECT_EQ(ours.size(), SAMPLES) << "every sample read";
        size_t wrong = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            uint32_t word = 0;
            std::memcpy(&word, &ref[4 * i], 4);
            // The exact value in 16-bit steps; rounding leaves at most half a step, clipping
            // pins what lies beyond full scale.
            double exact = kind == "s32le" ? double(int32_t(word)) / 65536.0
                                           : double(std::bit_cast<float>(word)) * 32768.0;
            if (std::isnan(exact)) {
                exact = 0;
            }
            const double expected = std::clamp(exact, -32768.0, 32767.0);
            wrong += std::abs(double(ours[i]) - expected) > 0.5;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Files as ffmpeg writes them when asked for nothing more (a fact chunk for the codings that are
// not integer PCM, a LIST chunk with its encoder's name before the data): every coding, 64-bit
// float and six-channel extensible among them, reads at full length within one 16-bit step of
// ffmpeg's own conversion to 16 bits.
TEST_F(WavReaderFormats, FilesAsFfmpegWritesThemByDefaultReadWhole) {
    const struct {
        const char* codec;
        int channels;
        const char* options = "";
    } cases[] = {
        {"pcm_u8", 1},    {"pcm_s16le", 2}, {"pcm_s24le", 2}, {"pcm_s32le", 2},
        {"pcm_f32le", 2}, {"pcm_f64le", 2}, {"pcm_alaw", 1},  {"pcm_mulaw", 2},
        {"pcm_s16le", 6}, {"pcm_s24le", 6}, {"pcm_f64le", 1}, {"pcm_s16le", 2, "-rf64 always"},
    };
    Save("in.raw", test::PatternBytes(2 * SAMPLES * 6, 9));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " x" + std::to_string(c.channels) + " " + c.options);
        ASSERT_NO_FATAL_FAILURE(Run("ffmpeg -nostdin -v error -y -f s16le -ar 44100 -ac " +
                                    std::to_string(c.channels) + " -i in.raw -c:a " + c.codec +
                                    " " + c.options + " in.wav"));
        const std::vector<uint8_t> file = test::ReadFile(Path("in.wav"));
        ASSERT_NE(std::search(file.begin(), file.end(), std::begin("LIST"), std::end("LIST") - 1),
                  file.end())
            << "ffmpeg wrote no LIST chunk";
        const Read r = ReadAll(file);
        ASSERT_EQ(r.format, WavResult::Ok) << r.message;
        ASSERT_EQ(r.data, WavResult::Ok);
        const std::vector<int16_t> ours = As16(r.samples);
        const std::vector<int16_t> theirs = As16(Reference("in.wav", "s16le"));
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_EQ(ours.size(), SAMPLES * 6);
        size_t wrong = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            wrong += std::abs(int(ours[i]) - int(theirs[i])) > 1;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(WavReaderFormats, CodingsWeDoNotDecodeAreRefusedByName) {
    struct Refused {
        const char* name;
        std::string encode;
    };
    const std::string ff = FF;
    const std::string in = "-f s16le -ar 8000 -ac 1 -i in.raw ";
    const std::vector<Refused> cases = {
        {"Microsoft ADPCM (format tag 0x0002)", ff + in + "-c:a adpcm_ms in.wav"},
        {"IMA ADPCM (format tag 0x0011)", ff + in + "-c:a adpcm_ima_wav in.wav"},
        {"GSM 6.10 (format tag 0x0031)", ff + in + "-c:a libgsm_ms in.wav"},
        {"MPEG Layer 3 (format tag 0x0055)", ff + in + "-c:a libmp3lame -b:a 32k in.wav"},
    };
    Save("in.raw", test::PatternBytes(32000, 9));
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Run(c.encode));
        const Read r = ReadAll(test::ReadFile(Path("in.wav")));
        EXPECT_EQ(r.format, WavResult::Unsupported);
        EXPECT_EQ(r.message, std::string("WAV format is not supported: ") + c.name);
    }
}

} // namespace
} // namespace korvel
