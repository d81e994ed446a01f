/*
 * Exports audio files through PlaybackEngine and compares the WAV file it writes with samples
 * known from another route: the input itself, a reference equalizer chain, a direct MP3 decode or
 * a captured playback. The fixture owns a temporary folder, the scripted host and the engine; Wav
 * writes an input there, Export loads a file and writes out.wav, and CaptureData reads the samples
 * back. The tests also check the host's log and counters and the engine's switches, which pins
 * what an export cleans up or restores.
 */
#include "WmaFixture.h"
#include "engine/PlaybackEngine.h"
#include "mp3/Mp3TestFiles.h"
#include "support/CaptureFile.h"
#include "support/ChainReference.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"
#include "support/WavBytes.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using test::CaptureData;
using test::PatternBytes;
using test::WavBytes;

// Reads four bytes in the machine's own byte order, which matches the file's size fields on a
// little-endian machine; off + 4 must not exceed the file's length.
uint32_t At32(const std::vector<uint8_t>& f, size_t off) {
    uint32_t v = 0;
    std::memcpy(&v, &f[off], 4);
    return v;
}

class Transwrite : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes that run side by side out of each
        // other's files.
        dir = std::filesystem::temp_directory_path() /
              ("korvel-transwrite-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        out = (dir / "out.wav").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    int Export(const std::string& path) {
        EXPECT_TRUE(engine.Load(path));
        return engine.Export(out);
    }
    std::string Wav(const std::vector<uint8_t>& samples, const std::vector<uint8_t>& after = {}) {
        WavBytes w;
        w.Header(2, 44100, 16).Data(samples).Raw(after);
        const std::string path = (dir / "in.wav").string();
        w.Save(path);
        return path;
    }

    std::filesystem::path dir;
    std::string out;
    // The engine is built from host and equalizer, so both stand before it: members are
    // constructed in this order and destroyed in reverse.
    test::ScriptedHost host;
    Equalizer equalizer;
    PlaybackEngine engine{host, equalizer};
};

TEST_F(Transwrite, WavDataIsWrittenWholeWithItsSizes) {
    const auto samples = PatternBytes(100000);
    ASSERT_EQ(Export(Wav(samples)), 0);
    const auto file = test::ReadFile(out);
    ASSERT_EQ(file.size(), 46u + 100000u);
    // The header takes 46 bytes, with the data size in its last four, at 42; the RIFF size leaves
    // out the first 8 bytes: 100046 - 8 = 100038.
    EXPECT_EQ(At32(file, 42), 100000u);
    EXPECT_EQ(At32(file, 4), 100038u);
    EXPECT_EQ(CaptureData(out), samples);
    EXPECT_EQ(host.log.back(), "CleanUpBuffers Complete") << "the buffers go with the export";
    EXPECT_EQ(host.playbackStopped, 1) << "what fed the export may go";
}

TEST_F(Transwrite, EachExportIsEqualizedOnceFromResetStates) {
    test::AudibleBand(equalizer);
    const auto samples = PatternBytes(2 * PLAYBACK_BUFFER_SIZE + 3 * OUTPUT_BLOCK_SIZE + 500);
    const auto expected = test::ChainReference(equalizer.chain(), samples);
    // If the equalizer changed nothing, an export that skipped it would pass too.
    ASSERT_NE(expected, samples);
    const std::string in = Wav(samples);
    // The second round uses the same engine and equalizer: filter state left over from the first
    // would change its samples.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Export(in), 0);
        EXPECT_EQ(CaptureData(out), expected);
        std::filesystem::remove(out);
    }
}

TEST_F(Transwrite, ManyFillsAndATrailerGiveExactlyTheData) {
    const auto samples = PatternBytes(3 * PLAYBACK_BUFFER_SIZE + 778);
    // Twelve bytes after the data, which would lengthen the output if they were taken for samples.
    WavBytes list;
    list.Id("LIST").U32(4).Id("INFO");
    ASSERT_EQ(Export(Wav(samples, list.bytes)), 0);
    const auto written = CaptureData(out);
    ASSERT_EQ(written.size(), samples.size());
    EXPECT_EQ(written, samples);
}

TEST_F(Transwrite, ShortSourceIsOneAppend) {
    const auto samples = PatternBytes(1000);
    ASSERT_EQ(Export(Wav(samples)), 0);
    EXPECT_EQ(CaptureData(out), samples);
}

TEST_F(Transwrite, EmptySourceWritesNoFile) {
    EXPECT_EQ(Export(Wav({})), -9);
    EXPECT_NE(host.IndexOf("error: n0 <= 0"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(host.playbackStopped, 0);
}

TEST_F(Transwrite, SimultaneousWritingIsSuspendedAndRestored) {
    engine.SetSimultaneousWritePath((dir / "outtest.wav").string());
    PlaybackSwitches switches;
    switches.simultaneousWrite = true;
    engine.SetSwitches(switches);
    ASSERT_EQ(Export(Wav(PatternBytes(5000))), 0);
    EXPECT_TRUE(engine.Switches().simultaneousWrite);
    EXPECT_FALSE(std::filesystem::exists(engine.SimultaneousWritePath()));
    // A failing export has to leave the switch on as well.
    EXPECT_EQ(Export(Wav({})), -9);
    EXPECT_TRUE(engine.Switches().simultaneousWrite);
}

TEST_F(Transwrite, Mp3EndsAfterItsLastFrameWithoutRepeatingTheCarry) {
    test::Tone tone;
    tone.seconds = 7.3; // fills that do not divide into whole frames
    const std::string mp3 = test::EncodeTone("transwrite.mp3", tone, "-b 160");
    ASSERT_FALSE(mp3.empty());
    ASSERT_EQ(Export(mp3), 0);
    const auto written = CaptureData(out);
    const auto direct = test::DecodeBytes(test::ReadBytes(mp3), 16384).pcm;
    ASSERT_EQ(written.size(), direct.size() * 2);
    EXPECT_EQ(std::memcmp(written.data(), direct.data(), written.size()), 0);
    EXPECT_EQ(host.Count("call ExitMP3"), 1u);
}

TEST_F(Transwrite, WmaExportIsWhatPlaybackPlays) {
    fixtures::WmaFixtureOptions options;
    options.codec = "wmav1";
    options.sample_rate = 22050;
    options.seconds = 4.0;
    const test::TempDir fixtureDir;
    const auto fixture = fixtures::make_wma_fixture(options, fixtureDir.path().string());
    ASSERT_TRUE(fixture.ok) << fixture.error;
    ASSERT_EQ(Export(fixture.wma_path), 0);
    const auto exported = CaptureData(out);
    EXPECT_EQ(host.Count("delete WMADEC_class1"), 1u);

    const std::string capture = (dir / "capture.wav").string();
    engine.SetOutputDevice({"capture:" + capture, false, {}});
    engine.Load(fixture.wma_path);
    engine.Play();
    ASSERT_TRUE(host.Pump([this] { return !engine.State().Active(); }));
    const auto played = CaptureData(capture);
    // Keeps two empty or very short captures from passing as equal.
    ASSERT_GT(exported.size(), 4u * OUTPUT_BLOCK_SIZE);
    EXPECT_EQ(exported, played);
}

} // namespace
} // namespace korvel
