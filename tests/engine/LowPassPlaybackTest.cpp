// WAV playback through the FFT low-pass while CheckBox2 is ticked.
#include "engine/PlaybackEngine.h"
#include "filter/LowPassFill.h"
#include "support/CaptureFile.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"
#include "support/WavBytes.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using test::PatternBytes;

class LowPassPlayback : public testing::Test {
protected:
    // The output goes to a capture file, so a test can compare the played bytes; the filter is
    // created before the switch that uses it is set.
    void SetUp() override {
        capture = (dir / "capture.wav").string();
        engine.SetOutputDevice({"capture:" + capture, false, {}});
        engine.CreateLowPassFilter();
        PlaybackSwitches switches;
        switches.lowPass = true;
        engine.SetSwitches(switches);
    }

    // Writes the samples as a WAV file, plays it to the end and returns the capture's data. The
    // pump is needed because Play only starts the track; the rest runs in host callbacks.
    std::vector<uint8_t> Play(uint16_t channels, uint16_t bits, const std::vector<uint8_t>& pcm) {
        test::WavBytes w;
        w.Header(channels, 44100, bits).Data(pcm);
        const std::string path = (dir / "in.wav").string();
        w.Save(path);
        engine.Load(path);
        engine.Play();
        EXPECT_TRUE(host.Pump([this] { return !engine.State().Active(); }));
        return test::CaptureData(capture);
    }

    test::TempDir tmp;
    const std::filesystem::path& dir = tmp.path();
    std::string capture;
    test::ScriptedHost host;
    Equalizer equalizer;
    PlaybackEngine engine{host, equalizer};
};

// The filter applied fill by fill, as playback cuts the file, by a filter of its own.
std::vector<uint8_t> Filtered(std::vector<uint8_t> pcm, int channels) {
    TFFT2_class filter(-1, 99.0, 0.9);
    std::vector<uint8_t> buffer(PLAY_BUFFER_ALLOCATION);
    for (size_t at = 0; at < pcm.size(); at += PLAYBACK_BUFFER_SIZE) {
        const size_t n = std::min<size_t>(PLAYBACK_BUFFER_SIZE, pcm.size() - at);
        std::copy_n(pcm.begin() + long(at), n, buffer.begin());
        // The fifth argument is -1 for the first fill and 1 for later ones, and one filter object
        // serves all fills, so whatever it keeps carries over. The buffer is not cleared: a short
        // last fill has older bytes behind its n.
        LowPassFill(filter, buffer.data(), PLAYBACK_BUFFER_SIZE, int64_t(n), at == 0 ? -1 : 1,
                    channels, 16);
        std::copy_n(buffer.begin(), n, pcm.begin() + long(at));
    }
    return pcm;
}

TEST_F(LowPassPlayback, StereoPlaysWhatTheFilterMakesOfTheFile) {
    // Two whole fills and a third of 5000 bytes, so the joins between fills and a partly filled
    // buffer are covered.
    const auto pcm = PatternBytes(PLAYBACK_BUFFER_SIZE * 2 + 5000);
    const auto played = Play(2, 16, pcm);
    EXPECT_EQ(played, Filtered(pcm, 2));
    EXPECT_NE(played, pcm);
}

TEST_F(LowPassPlayback, MonoToo) {
    const auto pcm = PatternBytes(PLAYBACK_BUFFER_SIZE + OUTPUT_BLOCK_SIZE * 4);
    EXPECT_EQ(Play(1, 16, pcm), Filtered(pcm, 1));
}

// 8-bit samples reach the filter as 16-bit ones, (x - 128) * 256.
TEST_F(LowPassPlayback, EightBitFilesAreFilteredAsTheirSixteenBitSamples) {
    const auto pcm = PatternBytes(PLAYBACK_BUFFER_SIZE + 3000, 4);
    std::vector<uint8_t> wide;
    for (const uint8_t x : pcm) {
        wide.push_back(0);
        // x = 144 gives the bytes 0 and 16, read low byte first as 4096 = 16 * 256; x = 0 wraps to
        // 128 in the high byte, which makes -32768.
        wide.push_back(uint8_t(x - 128));
    }
    EXPECT_EQ(Play(2, 8, pcm), Filtered(wide, 2));
}

TEST_F(LowPassPlayback, SixChannelFilesPlayUnfilteredWithOneWarning) {
    // Two fills long, so a warning given per fill would be counted twice.
    const auto pcm = PatternBytes(PLAYBACK_BUFFER_SIZE * 2);
    EXPECT_EQ(Play(6, 16, pcm), pcm);
    size_t warnings = 0;
    for (const auto& line : host.log) {
        // rfind with position 0 matches only at the start of the line, so this adds 1 per line
        // with that prefix.
        warnings += line.rfind("warning: the low-pass filter", 0) == 0;
    }
    EXPECT_EQ(warnings, 1u);
}

TEST(LowPassStartup, LogsTheFilterSetUp) {
    test::ScriptedHost host;
    Equalizer equalizer;
    PlaybackEngine engine(host, equalizer);
    engine.CreateLowPassFilter();
    // The whole log is compared, so neither the constructor nor the filter's creation may log
    // anything else.
    const std::vector<std::string> expected = {
        "FFT2_clss0 rt_code0= 0", "Kaiser len0_half= 256; n_zyou= 9",
        "Kaiser step per playback_buffer_size (stero 16bit)= 432"};
    EXPECT_EQ(host.log, expected);
}

} // namespace
} // namespace korvel
