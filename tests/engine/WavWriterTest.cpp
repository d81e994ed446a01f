/*
 * Drives the WAV writer through its create, append and finish modes and checks the bytes left on
 * disk. The path matters only at create; later calls pass an empty one and go to the file the
 * writer holds open. Sample counts are 16-bit values over all channels, so the data size is twice
 * their sum. The last test hands its file to the WAV reader to show that the extra chunk does not
 * hide the samples.
 */
#include "engine/WavWriter.h"

#include "support/CaptureFile.h"
#include "support/WavBytes.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// Copies the bytes because offsets such as 42 are not aligned for a 32-bit load. The value is
// taken in host order, so it matches the file's little-endian fields on a little-endian host. The
// offset is not checked against the size.
uint32_t At32(const std::vector<uint8_t>& f, size_t off) {
    uint32_t v = 0;
    std::memcpy(&v, &f[off], 4);
    return v;
}
uint16_t At16(const std::vector<uint8_t>& f, size_t off) {
    uint16_t v = 0;
    std::memcpy(&v, &f[off], 2);
    return v;
}

// The log is declared before the writer whose callback fills it, so it is built first and
// destroyed last.
class WavWriterTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side from sharing a file.
        path = (std::filesystem::temp_directory_path() /
                ("korvel-writer-" + std::to_string(::getpid()) + ".wav"))
                   .string();
    }
    void TearDown() override { std::filesystem::remove(path); }
    std::string path;
    std::vector<std::string> log;
    WavWriter writer{[this](const std::string& l) { log.push_back(l); }};
};

TEST_F(WavWriterTest, CreateThenFinishGivesAnEmptyFile) {
    ASSERT_TRUE(writer.WriteWaveFile(path, nullptr, WavCreate, 0, 2, 44100));
    ASSERT_TRUE(writer.WriteWaveFile("", nullptr, WavFinish, 0, 2, 44100));
    const auto f = test::ReadFile(path);
    // 12 bytes of RIFF header, 8 + 18 of fmt chunk and 8 of data header make 46; the RIFF size
    // leaves out the first 8, giving 38.
    ASSERT_EQ(f.size(), 46u);
    EXPECT_EQ(std::memcmp(f.data(), "RIFF", 4), 0);
    EXPECT_EQ(At32(f, 4), 38u);
    EXPECT_EQ(std::memcmp(&f[8], "WAVEfmt ", 8), 0);
    EXPECT_EQ(At32(f, 16), 18u);
    EXPECT_EQ(At16(f, 20), 1);
    EXPECT_EQ(At16(f, 22), 2);
    EXPECT_EQ(At32(f, 24), 44100u);
    EXPECT_EQ(At32(f, 28), 176400u);
    EXPECT_EQ(At16(f, 32), 4);
    EXPECT_EQ(At16(f, 34), 16);
    EXPECT_EQ(At16(f, 36), 0);
    EXPECT_EQ(std::memcmp(&f[38], "data", 4), 0);
    EXPECT_EQ(At32(f, 42), 0u);
    // A successful create logs the path and nothing else.
    EXPECT_EQ(log, std::vector<std::string>{path});
    EXPECT_FALSE(writer.IsOpen());
}

TEST_F(WavWriterTest, AppendsAddUpAndFinishPatchesTheSizes) {
    std::vector<uint8_t> block(73728, 0x5a);
    ASSERT_TRUE(writer.WriteWaveFile(path, nullptr, WavCreate, 0, 1, 22050));
    ASSERT_TRUE(writer.WriteWaveFile("", block.data(), WavAppend, 36864, 1, 22050));
    ASSERT_TRUE(writer.WriteWaveFile("", block.data(), WavAppend, 36864, 1, 22050));
    ASSERT_TRUE(writer.WriteWaveFile("", block.data(), 5, 1000, 1, 22050)); // any mode appends
    ASSERT_TRUE(writer.WriteWaveFile("", nullptr, WavFinish, 0, 1, 22050));
    const auto f = test::ReadFile(path);
    // 36864 + 36864 + 1000 samples of 2 bytes are 149456; the RIFF size adds 38.
    EXPECT_EQ(f.size(), 46u + 149456u);
    EXPECT_EQ(At32(f, 4), 149494u);
    EXPECT_EQ(At32(f, 42), 149456u);
    EXPECT_EQ(At16(f, 22), 1);
    EXPECT_EQ(At16(f, 32), 2);
    EXPECT_EQ(At32(f, 28), 44100u);
}

TEST_F(WavWriterTest, ClosedWriterRefusesAppendsAndFinishes) {
    uint8_t sample[2] = {1, 2};
    EXPECT_FALSE(writer.WriteWaveFile(path, sample, WavAppend, 1, 2, 44100));
    EXPECT_FALSE(writer.WriteWaveFile(path, nullptr, WavFinish, 0, 2, 44100));
    // The path given to an append or finish must not bring a file into being.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WavWriterTest, UncreatableFileIsLoggedAndLeavesTheWriterClosed) {
    EXPECT_FALSE(writer.WriteWaveFile("/nonexistent-dir/x.wav", nullptr, WavCreate, 0, 2, 44100));
    EXPECT_EQ(log, std::vector<std::string>{"Error; canot open file for write"});
    EXPECT_FALSE(writer.IsOpen());
}

TEST_F(WavWriterTest, CreatingWhileOpenFinishesTheEarlierFile) {
    const std::string first = path + ".first";
    std::vector<uint8_t> block(200, 1);
    ASSERT_TRUE(writer.WriteWaveFile(first, nullptr, WavCreate, 0, 2, 44100));
    ASSERT_TRUE(writer.WriteWaveFile("", block.data(), WavAppend, 100, 2, 44100));
    // No finish is sent for the first file, so its data size of 200 can only come from this create
    // closing it.
    ASSERT_TRUE(writer.WriteWaveFile(path, nullptr, WavCreate, 0, 2, 44100));
    const auto f = test::ReadFile(first);
    EXPECT_EQ(At32(f, 42), 200u);
    std::filesystem::remove(first);
}

// A file that may pass 4 GiB keeps room for the ds64 chunk as a JUNK chunk; one that stays
// under the limit is a plain RIFF file any reader takes, samples and all.
TEST_F(WavWriterTest, RoomForRf64IsAJunkChunkWhileTheFileStaysSmall) {
    const std::vector<uint8_t> block = test::PatternBytes(4000, 7);
    ASSERT_TRUE(writer.WriteWaveFile(path, nullptr, WavCreate, 0, 2, 48000, WavLimit::Rf64));
    ASSERT_TRUE(writer.WriteWaveFile("", block.data(), WavAppend, 2000, 2, 48000));
    ASSERT_TRUE(writer.WriteWaveFile("", nullptr, WavFinish, 0, 2, 48000));
    const auto f = test::ReadFile(path);
    // The JUNK chunk adds 8 + 28 bytes to the usual 46, which also moves the start of the samples
    // to 82.
    ASSERT_EQ(f.size(), 82u + 4000u);
    EXPECT_EQ(std::memcmp(f.data(), "RIFF", 4), 0);
    EXPECT_EQ(At32(f, 4), f.size() - 8);
    EXPECT_EQ(std::memcmp(&f[12], "JUNK", 4), 0);
    EXPECT_EQ(At32(f, 16), 28u);

    WavReader reader(SpanSource(f), [](const std::string&) {});
    WaveFormatEx wfx;
    WavData data;
    ASSERT_EQ(reader.ReadFormat(wfx), WavResult::Ok);
    ASSERT_EQ(reader.ReadDataHeader(data, int64_t(f.size())), WavResult::Ok);
    EXPECT_EQ(wfx.nSamplesPerSec, 48000u);
    EXPECT_EQ(data.start, 82);
    // Twice the room needed, so a read running past the data chunk would show as extra bytes once
    // the buffer is cut to the returned count.
    std::vector<uint8_t> read(8000);
    read.resize(size_t(reader.ReadSamples(read.data(), int(read.size()))));
    EXPECT_EQ(read, block);
}

} // namespace
} // namespace korvel
