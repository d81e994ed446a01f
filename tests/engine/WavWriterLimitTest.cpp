// The simultaneous-write file at the 4 GiB its RIFF sizes can count: it ends there whole.
#include "engine/WavWriter.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// Reads four bytes rather than the whole file, which is over 4 GiB here. The bytes are joined low
// byte first, and each is widened before its shift so that the top one cannot overflow an int.
uint32_t Le32At(const std::string& path, std::streamoff at) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(at);
    uint8_t b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

TEST(WavWriterLimit, APlainFileEndsWholeAtFourGibibytesWithOneLogLine) {
    const test::TempDir dir;
    const std::string path = (dir.path() / "outtest.wav").string();
    std::vector<std::string> log;
    WavWriter writer([&log](const std::string& l) { log.push_back(l); });
    // Six-channel blocks: the end falls on a whole frame of 12 bytes, not just a sample.
    constexpr int kChannels = 6;
    const std::vector<uint8_t> block(73728, 0x11);
    ASSERT_TRUE(writer.WriteWaveFile(path, nullptr, WavCreate, 0, kChannels, 48000));
    // 4294967296 / 73728 rounds down to 58254, so 58256 blocks are offered, 131072 bytes more than
    // 4 GiB. Appends past the limit must still return true.
    const int64_t blocks = ((int64_t(1) << 32) / int64_t(block.size())) + 2;
    for (int64_t i = 0; i < blocks; ++i) {
        ASSERT_TRUE(writer.WriteWaveFile("", block.data(), WavAppend, int(block.size() / 2),
                                         kChannels, 48000));
    }
    ASSERT_TRUE(writer.WriteWaveFile("", nullptr, WavFinish, 0, kChannels, 48000));

    // The RIFF size also counts the 38 header bytes after it, leaving 4294967257 for data. Cut to
    // a multiple of 12 that is 4294967256, so the RIFF size becomes 0xFFFFFFFE.
    const int64_t riffRoom = 0xFFFFFFFFll - 38;
    const int64_t data = riffRoom - riffRoom % (2 * kChannels);
    EXPECT_EQ(int64_t(std::filesystem::file_size(path)), 46 + data);
    EXPECT_EQ(Le32At(path, 4), uint32_t(38 + data));
    EXPECT_EQ(Le32At(path, 42), uint32_t(data));
    EXPECT_TRUE(writer.LimitReached());
    EXPECT_FALSE(writer.Failed());
    const std::string line =
        "the WAV file has reached the 4 GiB it can hold; the rest is not written: " + path;
    // Several appends may fall beyond the limit, yet the message must appear once.
    EXPECT_EQ(std::count(log.begin(), log.end(), line), 1);

    // The next file starts afresh.
    ASSERT_TRUE(writer.WriteWaveFile(path, nullptr, WavCreate, 0, 2, 44100));
    // A finish can bring samples of its own: 100 samples make 200 bytes.
    ASSERT_TRUE(writer.WriteWaveFile("", block.data(), WavFinish, 100, 2, 44100));
    EXPECT_FALSE(writer.LimitReached());
    EXPECT_EQ(std::filesystem::file_size(path), 46u + 200u);
}

} // namespace
} // namespace korvel
