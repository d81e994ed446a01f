// korvel-convert on tracks whose output passes 2 and 4 GiB (hours of audio, as audiobooks and
// DJ sets are): whole, with sizes a reader trusts, RF64 past the RIFF limit.
#include "support/CaptureFile.h"
#include "support/TempDir.h"
#include "support/WavBytes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

const std::string kProgram =
    std::string(KORVEL_BINARY_DIR) + "/tools/korvel-convert/korvel-convert";

std::vector<uint8_t> BytesAt(const std::string& path, int64_t at, size_t n) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(at);
    std::vector<uint8_t> b(n);
    in.read(reinterpret_cast<char*>(b.data()), std::streamsize(n));
    b.resize(size_t(in.gcount()));
    return b;
}

uint64_t Le(const std::vector<uint8_t>& b, size_t at, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) {
        v = v << 8 | b.at(at + size_t(i));
    }
    return v;
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr) {
            out += buffer;
        }
        ::pclose(p);
    }
    return out;
}

// A stereo 44.1 kHz WAV of `dataBytes` whose samples are sparse zeros but for a pattern at its
// end, the header's data size wrapped past 4 GiB as a 32-bit writer leaves it.
std::vector<uint8_t> SparseWav(const std::string& path, int64_t dataBytes) {
    test::WavBytes w;
    w.Header(2, 44100, 16).Id("data").U32(uint32_t(dataBytes));
    w.Save(path);
    fs::resize_file(path, w.bytes.size() + uintmax_t(dataBytes));
    const std::vector<uint8_t> tail = test::PatternBytes(65536, 5);
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(w.bytes.size()) + dataBytes - std::streamoff(tail.size()));
    f.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
    return tail;
}

// MPEG-1 layer III frames of 104 bytes at 32 kbit/s that decode to silence: 1,152 stereo
// frames each.
void EmptyMp3Frames(const std::string& path, int64_t frames) {
    std::vector<uint8_t> frame(104, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x10;
    std::vector<uint8_t> chunk;
    for (int i = 0; i < 4096; ++i) {
        chunk.insert(chunk.end(), frame.begin(), frame.end());
    }
    std::ofstream out(path, std::ios::binary);
    for (int64_t left = frames; left > 0;) {
        const int64_t n = std::min<int64_t>(left, 4096);
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(n * 104));
        left -= n;
    }
}

TEST(KorvelConvertLarge, OutputsPastTwoAndFourGibibytesAreWholeAndRf64PastTheRiffLimit) {
    constexpr int64_t kMp3Frame = 1152 * 4;
    struct Case {
        const char* what;
        std::string input;
        int64_t dataBytes;
        bool rf64;
    } cases[] = {
        {"a sparse WAV past 4 GiB", "in.wav", (int64_t(1) << 32) + 4096, true},
        {"466,034 empty MP3 frames", "in.mp3", 466034 * kMp3Frame, false},
        {"932,068 empty MP3 frames", "in.mp3", 932068 * kMp3Frame, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir dir;
        const std::string input = (dir.path() / c.input).string();
        const std::string output = (dir.path() / "out.wav").string();
        const std::string ini = (dir.path() / "korvel.INI").string();
        std::ofstream(ini) << "[GAIN]\ngain_adj=0\n";
        std::vector<uint8_t> tail;
        if (c.input == "in.wav") {
            tail = SparseWav(input, c.dataBytes);
        } else {
            EmptyMp3Frames(input, c.dataBytes / kMp3Frame);
        }
        const int raw = std::system((kProgram + " --ini " + ini + " " + input + " " + output +
                                     " >/dev/null 2>" + (dir.path() / "err").string())
                                        .c_str());
        ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0)
            << test::ReadFile((dir.path() / "err").string()).size() << " bytes of messages";

        const std::vector<uint8_t> h = BytesAt(output, 0, 82);
        ASSERT_EQ(h.size(), 82u);
        // Room for ds64 is kept: the track's length said it might be needed.
        EXPECT_EQ(std::memcmp(&h[48], "fmt ", 4), 0);
        EXPECT_EQ(std::memcmp(&h[74], "data", 4), 0);
        EXPECT_EQ(int64_t(fs::file_size(output)), 82 + c.dataBytes);
        if (c.rf64) {
            EXPECT_EQ(std::memcmp(&h[0], "RF64", 4), 0);
            EXPECT_EQ(Le(h, 4, 4), 0xFFFFFFFFu);
            EXPECT_EQ(std::memcmp(&h[12], "ds64", 4), 0);
            EXPECT_EQ(int64_t(Le(h, 20, 8)), 74 + c.dataBytes);
            EXPECT_EQ(int64_t(Le(h, 28, 8)), c.dataBytes);
            EXPECT_EQ(int64_t(Le(h, 36, 8)), c.dataBytes / 4);
            EXPECT_EQ(Le(h, 78, 4), 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(std::memcmp(&h[0], "RIFF", 4), 0);
            EXPECT_EQ(std::memcmp(&h[12], "JUNK", 4), 0);
            EXPECT_EQ(int64_t(Le(h, 4, 4)), 74 + c.dataBytes);
            EXPECT_EQ(int64_t(Le(h, 78, 4)), c.dataBytes);
        }
        // Another program reads the whole length from the header.
        EXPECT_EQ(Output("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " + output),
                  std::to_string(c.dataBytes / 4) + "\n");
        if (!tail.empty()) {
            // The flat set-up passes samples as they are: the last ones arrive last.
            EXPECT_EQ(BytesAt(output, 82 + c.dataBytes - int64_t(tail.size()), tail.size()), tail);
        }
    }
}

} // namespace
} // namespace korvel
