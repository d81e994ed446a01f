// MP3 and WMA files played by the engine through the capture device.
#include "WmaFixture.h"
#include "engine/PlaybackEngine.h"
#include "engine/StreamSource.h"
#include "mp3/Id3Tags.h"
#include "mp3/Mp3TestFiles.h"
#include "support/CaptureFile.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"
#include "support/TestData.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// Reinterprets the captured bytes as 16-bit samples in the machine's byte order. The halving drops
// an odd last byte, and the copy length comes from the sample count, so 5 bytes give 2 samples and
// only 4 bytes are read.
std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

class CompressedSources : public testing::Test {
protected:
    void SetUp() override {
        // The running test's name goes into the path, so tests of this fixture don't write over
        // each other's capture. Two Play calls in one test do share the file.
        capture = test::FixturePath(std::string("capture-") +
                                    testing::UnitTest::GetInstance()->current_test_info()->name() +
                                    ".wav");
        engine.SetOutputDevice({"capture:" + capture, false, {}});
    }
    // Loads and starts the track, then pumps the host until the engine is no longer active, and
    // returns what the capture device received. The result of Load isn't checked here, so a test
    // that cares about it calls Load itself. shownLength is replaced on each call, while busiest
    // keeps its maximum across calls.
    std::vector<uint8_t> Play(const std::string& path) {
        engine.Load(path);
        engine.Play();
        shownLength = engine.Duration();
        EXPECT_TRUE(host.Pump([this] {
            busiest = std::max(busiest, engine.State().refills);
            return !engine.State().Active();
        }));
        return test::CaptureData(capture);
    }
    std::string capture;
    int64_t shownLength = -1; // while the track played
    int busiest = 0;          // the most refills the engine reported while it played
    test::ScriptedHost host;
    Equalizer equalizer;
    // Must stay below host and equalizer: members are built in declaration order and destroyed in
    // reverse, so both exist for as long as the engine refers to them.
    PlaybackEngine engine{host, equalizer};
};

// A stream source knows nothing of a connection: the format comes from the first bytes it is
// given, the audio from its byte source.
TEST_F(CompressedSources, AStreamSourcePlaysItsBytesInTheFormatOfTheFirstOnes) {
    test::Tone tone;
    tone.rate = 22050;
    tone.channels = 1;
    tone.seconds = 12.0; // more than one fill
    const std::string mp3 = test::EncodeTone("engine-stream.mp3", tone, "-b 64");
    ASSERT_FALSE(mp3.empty());
    const std::vector<uint8_t> audio = test::AudioBytes(mp3);
    // Also guards the span below, since first() requires at least that many elements. Being
    // strictly larger, the audio can't be covered by the opening bytes alone.
    ASSERT_GT(audio.size(), size_t(INPUT_BUFFER_SIZE));
    // The same bytes go in twice: the opening block to determine the format, and the whole audio
    // as the byte source. The span only views the vector, so audio must not be resized or
    // destroyed while the source uses it. The address argument is ignored.
    engine.SetStreamSources([&](const std::string&) {
        return std::make_unique<StreamSource>(std::span(audio).first(INPUT_BUFFER_SIZE),
                                              SpanSource(audio),
                                              [this](const std::string& line) { host.Log(line); });
    });
    const std::vector<uint8_t> played = Play("http://radio.example.com:8000/");

    EXPECT_EQ(engine.State().sourceKind, SourceStream);
    EXPECT_EQ(host.rateChanges, std::vector<int>{22050});
    // Silence follows the last frame.
    const std::vector<int16_t> direct = test::DecodeBytes(audio, INPUT_BUFFER_SIZE, {22050, 1}).pcm;
    const std::vector<int16_t> samples = AsSamples(played);
    // Has to hold before the comparisons below, which step direct.size() samples into the capture.
    ASSERT_GE(samples.size(), direct.size());
    EXPECT_TRUE(std::equal(direct.begin(), direct.end(), samples.begin()));
    EXPECT_TRUE(std::all_of(samples.begin() + std::ptrdiff_t(direct.size()), samples.end(),
                            [](int16_t s) { return s == 0; }));
}

TEST_F(CompressedSources, Mp3PlaysEveryFrameItsDecoderGives) {
    test::Tone tone;
    tone.seconds = 6.0; // several fills
    const std::string mp3 = test::EncodeTone("engine-tone.mp3", tone, "-b 128");
    ASSERT_FALSE(mp3.empty());
    const std::vector<uint8_t> played = Play(mp3);

    const test::Decoded direct = test::DecodeBytes(test::ReadBytes(mp3), 16384);
    EXPECT_EQ(AsSamples(played), direct.pcm);
    // 6 s of 16-bit stereo at 44100 Hz is 6 * 44100 * 4 = 1,058,400 bytes. MP3 codes whole frames,
    // so the decoded sound runs a little past the tone.
    EXPECT_GT(played.size(), size_t(tone.seconds * 44100 * 4));
    // Bytes to microseconds at 176,400 bytes per second: 1,058,400 bytes give 6,000,000, with a
    // tolerance of about 60,000.
    const double playedMicroseconds = double(played.size()) / (44100 * 4) * 1e6;
    EXPECT_NEAR(double(shownLength), playedMicroseconds, 0.01 * playedMicroseconds);
    EXPECT_NE(host.IndexOf("file ext is mp3"), std::string::npos);
    EXPECT_NE(host.IndexOf("InitMP3 succeed"), std::string::npos);
    EXPECT_EQ(host.Count("call ExitMP3"), 1u);
    EXPECT_EQ(host.endOfTrack, 1);
    // Each refill held the playlist back until the track ended.
    EXPECT_GE(busiest, 2);
    EXPECT_FALSE(engine.State().Busy());
}

TEST_F(CompressedSources, Mp3BehindABigId3TagPlaysTheSameSound) {
    test::Tone tone;
    tone.rate = 22050;
    tone.channels = 1;
    tone.seconds = 8.0; // more than four blocks, so no silent device buffers follow
    const std::string plain = test::EncodeTone("engine-mono.mp3", tone, "-b 64");
    ASSERT_FALSE(plain.empty());
    const std::vector<uint8_t> audio = test::ReadBytes(plain);

    // An ID3v2.3 tag of 40000 bytes (cover art size) in front, an ID3v1 tag behind.
    std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0};
    // The size field of an ID3v2 tag leaves out its own 10-byte header and holds 7 bits per byte,
    // highest first. 39990 becomes 0, 2, 56, 54, as 2 * 16384 + 56 * 128 + 54 = 39990.
    const uint32_t body = 40000 - 10;
    for (int shift : {21, 14, 7, 0}) {
        tagged.push_back(uint8_t((body >> shift) & 0x7f));
    }
    // The filler is all set bits, like the sync pattern that opens an MP3 frame, so searching
    // inside the tag instead of skipping it could hit false frame starts.
    tagged.resize(40000, 0xff);
    tagged.insert(tagged.end(), audio.begin(), audio.end());
    std::vector<uint8_t> v1(128, ' ');
    std::memcpy(v1.data(), "TAG", 3);
    tagged.insert(tagged.end(), v1.begin(), v1.end());
    const std::string path = test::FixturePath("engine-tagged.mp3");
    test::WriteBytes(path, tagged);

    const std::vector<uint8_t> played = Play(path);
    EXPECT_EQ(host.IndexOf("error: GetWaveformat0 "), std::string::npos);
    EXPECT_EQ(engine.Format().samplesPerSec, 22050);
    // The expected sound is decoded from the untagged bytes, so any tag byte played as audio, or
    // any frame lost at either end, breaks the equality.
    EXPECT_EQ(AsSamples(played), test::DecodeBytes(audio, 16384, {22050, 1}).pcm);
}

// An MP3 input whose first bytes hold no frame keeps the format the record had: that of the
// source opened before.
TEST_F(CompressedSources, AnMp3WithoutAFrameKeepsThePreviousFormat) {
    test::Tone tone;
    tone.rate = 22050;
    tone.channels = 1;
    const std::string mono = test::EncodeTone("engine-mono22.mp3", tone, "-b 32");
    ASSERT_FALSE(mono.empty());
    ASSERT_TRUE(engine.Load(mono));
    EXPECT_EQ(engine.Format().samplesPerSec, 22050);
    const std::string empty = test::FixturePath("no-frames.mp3");
    // An MP3 frame header starts with set bits, so zeros can't contain one.
    test::WriteBytes(empty, std::vector<uint8_t>(20000, 0));
    // Drops the lines of the first Load, so the error found below must come from the second.
    host.log.clear();
    ASSERT_TRUE(engine.Load(empty));
    EXPECT_NE(host.IndexOf("error: GetWaveformat0 "), std::string::npos);
    EXPECT_EQ(engine.Format().samplesPerSec, 22050);
    EXPECT_EQ(engine.Format().channels, 1);
}

TEST_F(CompressedSources, WmaPlaysAsTheReferenceDecoderHearsIt) {
    fixtures::WmaFixtureOptions options;
    options.seconds = 5.0;
    const test::TempDir fixtureDir;
    const auto fixture = fixtures::make_wma_fixture(options, fixtureDir.path().string());
    ASSERT_TRUE(fixture.ok) << fixture.error;
    // ffmpeg's file as it wrote it (several payloads per packet).
    const std::vector<uint8_t> played = Play(fixture.ffmpeg_path);
    EXPECT_NE(host.IndexOf("check_GUID_header  OK"), std::string::npos);
    EXPECT_NE(host.IndexOf("+++ new WMADEC_class1 "), std::string::npos);
    // Counted before the second Play, which would add its own lines to the log.
    EXPECT_EQ(host.Count("delete WMADEC_class1"), 1u);
    // The same superframes one per packet play the same bytes.
    EXPECT_TRUE(Play(fixture.wma_path) == played);

    std::vector<int16_t> reference;
    std::string error;
    ASSERT_TRUE(fixtures::decode_with_ffmpeg(fixture.ffmpeg_path, reference, error)) << error;
    // Two decoders may round differently, so closeness is asked for, not equality: 40 dB puts the
    // error at about a hundredth of the signal's amplitude.
    EXPECT_GT(test::AlignedSnrDb(AsSamples(played), reference, 2), 40.0);
}

TEST_F(CompressedSources, WmaWithAHeaderLargerThanTheInputBufferOpens) {
    KORVEL_TEST_DATA_FILE(path, "wma/quiet-44k-128k.wma");
    // Opened once just to inspect the format; Play loads the file again.
    ASSERT_TRUE(engine.Load(path));
    EXPECT_EQ(engine.State().sourceKind, SourceWma);
    EXPECT_EQ(engine.Format().samplesPerSec, 44100);
    EXPECT_EQ(engine.Format().blockAlign, 4);
    const std::vector<uint8_t> played = Play(path);
    std::vector<int16_t> reference;
    std::string error;
    ASSERT_TRUE(fixtures::decode_with_ffmpeg(path, reference, error)) << error;
    // Both sides count 16-bit values. Only the length is compared, and up to a tenth may be
    // missing.
    EXPECT_GE(played.size() / 2, reference.size() * 9 / 10);
}

TEST_F(CompressedSources, BrokenWmaHeaderIsRefused) {
    const std::string path = test::FixturePath("broken.wma");
    test::WriteBytes(path, std::vector<uint8_t>(1000, 0x30));
    EXPECT_FALSE(engine.Load(path));
    EXPECT_NE(host.IndexOf("check_GUID_header  NG"), std::string::npos);
    // A refused Load must not leave the file open.
    EXPECT_FALSE(engine.State().fileOpen);
}

} // namespace
} // namespace korvel
