/*
 * Makes MP3 fixtures with lame, decodes them through the adapter or through outside programs, and
 * measures the results. A Tone becomes a WAV file, then an MP3 in a folder of the process, whose
 * path or audio bytes feed the decoding helpers. These return interleaved 16-bit samples, the form
 * that the comparison and measuring functions take. Outside tools run through the shell, and a
 * failed one shows as an empty result or -1, which the caller has to check.
 */
#include "Mp3TestFiles.h"

#include "mp3/Mp3FrameHeader.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <unistd.h>

namespace korvel::test {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return bytes;
    }
    uint8_t block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) {
        bytes.insert(bytes.end(), block, block + n);
    }
    std::fclose(f);
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // ASSERT_NE returns from this function alone, which is why it has to return void; the calling
    // test goes on unless it checks for the failure itself.
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string FixturePath(const std::string& name) {
    // Made on the first call and kept for the process, so equal names give the same path and a
    // later write replaces the earlier file.
    static const std::filesystem::path dir = [] {
        // One folder per process: ctest runs test cases in parallel processes.
        auto d =
            std::filesystem::path(KORVEL_BINARY_DIR) / "mp3_fixtures" / std::to_string(::getpid());
        std::filesystem::create_directories(d);
        return d;
    }();
    return (dir / name).string();
}

std::string WriteToneWav(const std::string& name, const Tone& tone) {
    const int frames = int(tone.rate * tone.seconds);
    const uint32_t dataBytes = uint32_t(frames * tone.channels * 2);
    std::vector<uint8_t> wav;
    // WAV numbers are little-endian, so the bytes are pushed lowest first by shifting, which does
    // not depend on the host.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            wav.push_back(uint8_t(v >> (8 * i)));
        }
    };
    auto u16 = [&](uint16_t v) {
        wav.push_back(uint8_t(v));
        wav.push_back(uint8_t(v >> 8));
    };
    auto id = [&](const char* s) {
        for (int i = 0; i < 4; ++i) {
            wav.push_back(uint8_t(s[i]));
        }
    };
    id("RIFF");
    // The RIFF size leaves out its own eight-byte header: 4 for WAVE, 24 for the fmt chunk and 8
    // for the data chunk's header make 36. Two seconds of 44.1 kHz stereo are 88200 frames, or
    // 352800 data bytes.
    u32(36 + dataBytes);
    id("WAVE");
    id("fmt ");
    u32(16);
    u16(1);
    u16(uint16_t(tone.channels));
    u32(uint32_t(tone.rate));
    u32(uint32_t(tone.rate * tone.channels * 2));
    u16(uint16_t(tone.channels * 2));
    u16(16);
    id("data");
    u32(dataBytes);
    // The fixed seed gives the same noise on every run, so thresholds in the tests do not meet
    // changing input.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int i = 0; i < frames; ++i) {
        const double v =
            tone.amplitude * 32767.0 * std::sin(2.0 * M_PI * tone.frequency * i / tone.rate);
        for (int c = 0; c < tone.channels; ++c) {
            // A tone is the same in every channel, while noise draws a new value for each sample,
            // so its channels differ. The amplitude must not exceed 1.0, or the rounded sample no
            // longer fits 16 bits.
            const double sample = tone.noise ? tone.amplitude * 32767.0 * uniform(random) : v;
            u16(uint16_t(int16_t(std::lround(sample))));
        }
    }
    const std::string path = FixturePath(name + ".wav");
    WriteBytes(path, wav);
    return path;
}

std::string EncodeTone(const std::string& name, const Tone& tone, const std::string& lameArgs) {
    const std::string wav = WriteToneWav(name, tone);
    const std::string mp3 = FixturePath(name + ".mp3");
    // The arguments stay unquoted so that the shell splits them into separate options; the quotes
    // around the paths keep spaces in a folder name from doing the same.
    const std::string command = "lame --quiet " + lameArgs + " '" + wav + "' '" + mp3 + "'";
    return std::system(command.c_str()) == 0 ? mp3 : std::string();
}

std::vector<uint8_t> AudioBytes(const std::string& path, Mp3AudioRange* rangeOut) {
    const std::vector<uint8_t> all = ReadBytes(path);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    // EXPECT_NE records the failure without leaving the function, so the null handle has to be
    // stopped here.
    if (!f) {
        return {};
    }
    const Mp3AudioRange range = FindMp3AudioRange(f);
    std::fclose(f);
    if (rangeOut) {
        *rangeOut = range;
    }
    return {all.begin() + range.begin, all.begin() + range.end};
}

std::vector<size_t> FrameOffsets(const std::vector<uint8_t>& audio) {
    std::vector<size_t> offsets;
    size_t pos = 0;
    // Needs just the four header bytes, so a last frame that is cut short is still listed. The
    // walk ends at the first bytes that are not a header.
    while (pos + 4 <= audio.size() && IsMp3FrameHeader(Mp3HeaderWord(&audio[pos]))) {
        offsets.push_back(pos);
        const int length = DecodeMp3FrameHeader(Mp3HeaderWord(&audio[pos])).FrameLength();
        // Free format gives length 0, which would keep pos in place for ever. Its offset is
        // already in the list by then.
        if (length <= 0) {
            break;
        }
        pos += size_t(length);
    }
    return offsets;
}

int FfprobeFrameCount(const std::string& path) {
    const std::string command = "ffprobe -v error -count_packets -select_streams a:0 "
                                "-show_entries stream=nb_read_packets -of csv=p=0 '" +
                                path + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    // Stays -1 when the pipe cannot be opened; output that does not start with a number resets it
    // to -1.
    int count = -1;
    if (pipe && std::fscanf(pipe.get(), "%d", &count) != 1) {
        count = -1;
    }
    return count;
}

Decoded DecodeBytes(const std::vector<uint8_t>& bytes, size_t readSize, Mp3Output output) {
    Mp3State state;
    return DecodeBytes(state, bytes, readSize, output);
}

Decoded DecodeBytes(Mp3State& state, const std::vector<uint8_t>& bytes, size_t readSize,
                    Mp3Output output) {
    Decoded decoded;
    EXPECT_TRUE(InitMP3(state, output));
    size_t pos = 0;
    // Starting as if the decoder had asked for input makes the first call deliver bytes.
    int result = MP3_NEED_MORE;
    std::vector<uint8_t> out(MP3_MIN_OUTPUT);
    // Each call either takes input or decodes a frame; allow generously many calls.
    const size_t callLimit = bytes.size() + 16 * (bytes.size() / 16 + 100);
    for (size_t calls = 0; calls < callLimit; ++calls) {
        int done = 0;
        if (result == MP3_NEED_MORE) {
            if (pos >= bytes.size()) {
                break;
            }
            const size_t n = std::min(readSize, bytes.size() - pos);
            result =
                decodeMP3(state, bytes.data() + pos, int(n), out.data(), int(out.size()), &done);
            // The whole piece counts as handed over whatever the result, so no byte is offered
            // twice. A readSize of 0 would never move pos.
            pos += n;
        } else {
            result = decodeMP3(state, nullptr, 0, out.data(), int(out.size()), &done);
        }
        if (result == MP3_OK) {
            ++decoded.frames;
            const auto* samples = reinterpret_cast<const int16_t*>(out.data());
            // done counts bytes, two to a sample.
            decoded.pcm.insert(decoded.pcm.end(), samples, samples + done / 2);
        } else if (result == MP3_ERR) {
            ++decoded.errors;
        }
    }
    EXPECT_EQ(result, MP3_NEED_MORE) << "the decoder must end by asking for more input";
    ExitMP3(state);
    return decoded;
}

namespace {

// The 16-bit samples a command writes to its standard output.
std::vector<int16_t> PcmFromCommand(const std::string& command) {
    // The deleter closes the pipe on every return. A missing program still opens a pipe, since the
    // shell itself starts, and shows as no samples.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<int16_t> pcm;
    if (!pipe) {
        return pcm;
    }
    int16_t block[8192];
    for (size_t n; (n = std::fread(block, sizeof block[0], 8192, pipe.get())) > 0;) {
        pcm.insert(pcm.end(), block, block + n);
    }
    return pcm;
}

} // namespace

std::vector<int16_t> Mpg123Decode(const std::string& path, const std::string& args) {
    return PcmFromCommand("mpg123 -q --no-gapless -s " + args + " '" + path + "' 2>/dev/null");
}

std::vector<int16_t> LameDecode(const std::string& path) {
    // With --decode, -t leaves out the WAV header, which would otherwise be read as samples.
    return PcmFromCommand("lame --quiet --decode -t '" + path + "' - 2>/dev/null");
}

std::vector<int16_t> FfmpegDecode(const std::string& path) {
    return PcmFromCommand("ffmpeg -v error -i '" + path + "' -f s16le - 2>/dev/null");
}

double AlignedSnrDb(const std::vector<int16_t>& pcm, const std::vector<int16_t>& reference,
                    int channels) {
    const size_t frames = reference.size() / channels;
    // Sums squared differences over count frames, with pcm read lag frames later than the
    // reference. It stops where pcm ends but does not check the reference, so callers must keep
    // from + count within it.
    auto errorAt = [&](size_t lag, size_t from, size_t count) {
        double error = 0;
        for (size_t i = from; i < from + count && (i + lag) * channels < pcm.size(); ++i) {
            for (int c = 0; c < channels; ++c) {
                const double d =
                    double(pcm[(i + lag) * channels + c]) - reference[i * channels + c];
                error += d * d;
            }
        }
        return error;
    };
    size_t bestLag = 0;
    double best = -1;
    for (size_t lag = 0; lag <= 3000; ++lag) {
        // Tries each lag on a short window a quarter of the way in, clear of the start where
        // decoders differ. The window needs a reference of at least 2730 frames: 2730 / 4 + 2048 =
        // 2730.
        const double e = errorAt(lag, frames / 4, 2048);
        if (best < 0 || e < best) {
            best = e;
            bestLag = lag;
        }
    }
    const size_t from = frames / 8;
    // Limits the range to frames that pcm still has after the lag, so signal and error cover the
    // same ones. With 80000 frames in both and a lag of 1000, it runs from 10000 to 79000 * 7 / 8
    // = 69125.
    const size_t count = std::min(frames, pcm.size() / channels - bestLag) * 7 / 8 - from;
    double signal = 0;
    for (size_t i = from * channels; i < (from + count) * channels; ++i) {
        signal += double(reference[i]) * reference[i];
    }
    const double error = errorAt(bestLag, from, count);
    // The floor keeps identical signals from dividing by zero; they give a large finite ratio
    // instead.
    return 10.0 * std::log10(signal / std::max(error, 1e-9));
}

// from and count are in frames, not samples. at() throws if the range passes the end of pcm, and
// count must be above 0 for the mean to exist.
double Rms(const std::vector<int16_t>& pcm, int channels, int channel, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count; ++i) {
        const double v = pcm.at(i * channels + channel);
        sum += v * v;
    }
    return std::sqrt(sum / double(count));
}

double ZeroCrossingFrequency(const std::vector<int16_t>& pcm, int channels, int channel,
                             size_t from, size_t count, int rate) {
    int crossings = 0;
    for (size_t i = from + 1; i < from + count; ++i) {
        const int a = pcm.at((i - 1) * channels + channel);
        const int b = pcm.at(i * channels + channel);
        // Zero counts as positive, so -5, 0, 5 is one crossing and not two.
        crossings += (a < 0) != (b < 0);
    }
    // A period has two crossings: about 2000 of them in 44100 frames at 44100 Hz give 1000 Hz.
    return crossings / 2.0 * rate / double(count);
}

} // namespace korvel::test
