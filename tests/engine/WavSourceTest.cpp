// WAV files through the engine: headers that cannot be played are refused at open, and a
// converted coding reaches the device and the simultaneous-write file as the 16-bit file it
// converts to would.
#include "engine/PlaybackEngine.h"
#include "engine/WavReader.h"
#include "support/CaptureFile.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"
#include "support/WavBytes.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using test::WavBytes;

class WavSourceTest : public testing::Test {
protected:
    void SetUp() override {
        capture = (dir / "capture.wav").string();
        engine.SetOutputDevice({"capture:" + capture, false, {}});
    }

    std::string Save(const std::string& name, const WavBytes& w) const {
        const std::string path = (dir / name).string();
        w.Save(path);
        return path;
    }

    // Plays `path` to its end and returns what the device received.
    std::vector<uint8_t> Play(const std::string& path) {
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

// A 16-byte fmt chunk with every field given.
WavBytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg, uint16_t block,
             uint16_t bits) {
    WavBytes w;
    w.Id("RIFF").U32(0).Id("WAVE").Id("fmt ").U32(16).U16(tag).U16(channels).U32(rate);
    w.U32(avg).U16(block).U16(bits);
    return w;
}

TEST_F(WavSourceTest, ImpossibleHeadersAreRefusedAtOpenAndTheNextFileOpens) {
    struct Case {
        WavBytes file;
        const char* box;
    };
    // The first four are the headers of the reported files.
    const std::vector<Case> cases = {
        {Fmt(1, 0, 44100, 176400, 4, 16), "WAV format is bad: nchannel=0"},
        {Fmt(1, 65535, 44100, 0x5886A778u, 0xFFFE, 16), "WAV format is bad: nchannel=65535"},
        {Fmt(1, 2, 0, 0, 4, 16), "WAV format is bad: freq=0"},
        {Fmt(1, 2, 4000000000u, 0xB9ACA000u, 4, 16), "WAV format is bad: freq=4000000000"},
        {Fmt(1, 2, 44100, 264600, 6, 16), "WAV format is bad: nblock=6, expected 4"},
        {Fmt(1, 2, 44100, 1000, 4, 16), "WAV format is bad: navg=1000, expected 176400"},
        {Fmt(2, 1, 8000, 4096, 256, 4), "WAV format is not supported: Microsoft ADPCM (format "
                                        "tag 0x0002)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        WavBytes w = c.file;
        w.Data(test::PatternBytes(4000));
        host.boxes.clear();
        EXPECT_FALSE(engine.Load(Save("bad.wav", w)));
        EXPECT_FALSE(engine.State().fileOpen);
        EXPECT_EQ(host.boxes, std::vector<std::string>{std::string("ErrorMessage: ") + c.box});
        EXPECT_NE(host.IndexOf(c.box), std::string::npos) << "logged too";
    }
    EXPECT_TRUE(host.rateChanges.empty()) << "no refused rate reaches the equalizer";

    WavBytes good;
    good.Header(2, 48000, 16).Data(test::PatternBytes(4000));
    host.boxes.clear();
    EXPECT_TRUE(engine.Load(Save("good.wav", good)));
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(host.rateChanges, std::vector<int>{48000});
}

TEST_F(WavSourceTest, ConvertedCodingsPlayAsTheirSixteenBitConversionWould) {
    struct Case {
        const char* coding;
        uint16_t bits;
    };
    for (const Case& c : {Case{"24-bit PCM", 24}, Case{"8-bit PCM", 8}}) {
        SCOPED_TRACE(c.coding);
        // Two fills and a bit of 48 kHz stereo, and the 16-bit file the reader makes of it.
        // Half a frame ends the data chunk and a chunk follows it: neither is sound.
        const size_t frames = PLAYBACK_BUFFER_SIZE / 4 + 40000;
        const uint16_t block = uint16_t(c.bits / 4);
        WavBytes wide = Fmt(1, 2, 48000, 48000u * block, block, c.bits);
        wide.Data(test::PatternBytes(frames * block + block / 2, 11))
            .Id("LIST")
            .U32(4)
            .Raw({1, 2, 3, 4});
        const std::string widePath = Save("wide.wav", wide);
        WavReader reader(SpanSource(wide.bytes), [](const std::string&) {});
        WaveFormatEx wfx;
        WavData data;
        ASSERT_EQ(reader.ReadFormat(wfx), WavResult::Ok);
        ASSERT_EQ(reader.ReadDataHeader(data), WavResult::Ok);
        std::vector<uint8_t> converted(frames * 4);
        ASSERT_EQ(reader.ReadSamples(converted.data(), int(converted.size())), int(frames * 4));
        WavBytes narrow;
        narrow.Header(2, 48000, 16).Data(converted);
        const std::string narrowPath = Save("narrow.wav", narrow);

        // What is equalized also goes to the simultaneous-write file.
        engine.SetSimultaneousWritePath((dir / "outtest.wav").string());
        for (const bool lowPass : {false, true}) {
            SCOPED_TRACE(lowPass ? "low-pass on" : "low-pass off");
            PlaybackSwitches switches = engine.Switches();
            switches.lowPass = lowPass;
            switches.simultaneousWrite = true;
            engine.SetSwitches(switches);
            if (lowPass) {
                engine.CreateLowPassFilter();
            }
            const std::vector<uint8_t> expected = Play(narrowPath);
            const std::vector<uint8_t> expectedWritten =
                test::CaptureData(engine.SimultaneousWritePath());
            const std::string endPosition = host.position;
            host.log.clear();
            const std::vector<uint8_t> played = Play(widePath);
            EXPECT_EQ(played, expected);
            EXPECT_EQ(test::CaptureData(engine.SimultaneousWritePath()), expectedWritten);
            EXPECT_EQ(expectedWritten.size(), frames * 4);
            EXPECT_EQ(host.position, endPosition);
            EXPECT_EQ(played.size(), frames * 4);
            EXPECT_NE(host.IndexOf("nPlaybackFileLen " + std::to_string(frames * 4)),
                      std::string::npos);
            EXPECT_NE(host.IndexOf(" nblock=4"), std::string::npos);
            EXPECT_NE(host.IndexOf(" wBitsPerSample 16"), std::string::npos);
            EXPECT_NE(host.IndexOf(std::string("WAV samples are ") + c.coding + ", read as 16-bit"),
                      std::string::npos);
            EXPECT_EQ(host.IndexOf("warning: the low-pass filter works on 16-bit mono or "
                                   "stereo only; not applied"),
                      std::string::npos);
        }
    }
}

// A data chunk stated as 4 GB (its size read as signed would be -1): the file plays what it
// holds, up to whole frames within 2 GB.
TEST_F(WavSourceTest, ADataSizeBeyondTheFilePlaysWhatTheFileHolds) {
    const auto pcm = test::PatternBytes(PLAYBACK_BUFFER_SIZE * 2 + 5000, 13);
    WavBytes stated;
    stated.Header(2, 44100, 16).Data(pcm);
    const std::vector<uint8_t> expected = Play(Save("stated.wav", stated));
    ASSERT_EQ(expected.size(), pcm.size());

    WavBytes huge = stated;
    huge.bytes[40] = huge.bytes[41] = huge.bytes[42] = huge.bytes[43] = 0xFF;
    const std::string path = Save("huge.wav", huge);
    host.log.clear();
    EXPECT_EQ(Play(path), expected);
    EXPECT_NE(host.IndexOf("nPlaybackFileLen " + std::to_string(pcm.size())), std::string::npos);

    // Three sparse gigabytes after the header.
    std::filesystem::resize_file(path, 44 + (uintmax_t(3) << 30));
    host.log.clear();
    ASSERT_TRUE(engine.Load(path));
    EXPECT_NE(host.IndexOf("nPlaybackFileLen " + std::to_string(int64_t(3) << 30)),
              std::string::npos);
}

} // namespace
} // namespace korvel
