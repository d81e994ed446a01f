#include "mp3/Mp3Decoder.h"

#include "Mp3TestFiles.h"
#include "mp3/Id3Tags.h"
#include "mp3/Mp3FrameHeader.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace korvel {
namespace {

using test::Tone;

struct FileCase {
    const char* name;
    Tone tone;
    const char* lameArgs;
    int samplesPerFrame;
};

const FileCase kFiles[] = {
    {"stereo44_cbr128", {44100, 2, 2.0, 1000, 0.5}, "-b 128", 1152},
    {"mono44_cbr96", {44100, 1, 2.0, 1000, 0.5}, "-m m -b 96", 1152},
    {"mono22_cbr32", {22050, 1, 2.0, 1000, 0.5}, "-m m -b 32", 576},
    {"stereo24_cbr64", {24000, 2, 2.0, 1000, 0.5}, "-b 64", 576},
    {"mono8_cbr16", {8000, 1, 2.0, 440, 0.5}, "-m m -b 16", 576},
    {"stereo48_vbr", {48000, 2, 2.0, 1000, 0.5}, "-V 4", 1152},
    {"stereo44_vbr_tagged",
     {44100, 2, 2.0, 1000, 0.5},
     "-V 2 --tt Title --ta Artist --add-id3v2 --pad-id3v2-size 20000",
     1152},
};

// Encoded once per run.
const std::string& Mp3File(const FileCase& c) {
    static std::map<std::string, std::string> made;
    auto it = made.find(c.name);
    if (it == made.end()) {
        it = made.emplace(c.name, test::EncodeTone(c.name, c.tone, c.lameArgs)).first;
    }
    return it->second;
}

TEST(Mp3Decoder, DecodesEveryFrameOfEachKindOfFileAsMpg123Does) {
    for (const FileCase& c : kFiles) {
        SCOPED_TRACE(c.name);
        const std::string& path = Mp3File(c);
        ASSERT_FALSE(path.empty()) << "lame failed";
        Mp3AudioRange range;
        const std::vector<uint8_t> audio = test::AudioBytes(path, &range);
        ASSERT_GT(audio.size(), 1000u);

        WaveFormatEx wfx;
        int nFrameSize = 0;
        ASSERT_TRUE(GetWaveformat0(wfx, audio.data(), int(std::min<size_t>(audio.size(), 16384)),
                                   nFrameSize));
        EXPECT_EQ(int(wfx.nSamplesPerSec), c.tone.rate);
        EXPECT_EQ(wfx.nChannels, c.tone.channels);

        const int frames = test::FfprobeFrameCount(path);
        ASSERT_GT(frames, 0) << "ffprobe could not count the frames";
        const Mp3Output output{c.tone.rate, c.tone.channels};
        const test::Decoded decoded = test::DecodeBytes(audio, 16384, output);
        EXPECT_EQ(decoded.errors, 0);
        EXPECT_EQ(decoded.frames, frames);
        EXPECT_EQ(decoded.pcm.size(), size_t(frames) * c.samplesPerFrame * c.tone.channels);

        // One second from the middle, well past the decoder delay.
        const size_t from = size_t(c.tone.rate) / 2;
        const size_t count = size_t(c.tone.rate);
        ASSERT_GE(decoded.pcm.size(), (from + count) * c.tone.channels);
        // lame itself lowers the level by about 5 %.
        const double expectedRms = c.tone.amplitude * 32767.0 / std::sqrt(2.0);
        for (int ch = 0; ch < c.tone.channels; ++ch) {
            EXPECT_NEAR(test::Rms(decoded.pcm, c.tone.channels, ch, from, count), expectedRms,
                        0.1 * expectedRms);
            EXPECT_NEAR(test::ZeroCrossingFrequency(decoded.pcm, c.tone.channels, ch, from, count,
                                                    c.tone.rate),
                        c.tone.frequency, 0.01 * c.tone.frequency);
        }
        EXPECT_TRUE(decoded.pcm == test::Mpg123Decode(path)) << "not mpg123's samples";
    }
}

TEST(Mp3Decoder, DenseContentDecodesAsMpg123AndCloseToFfmpeg) {
    struct DenseCase {
        const char* name;
        Tone tone;
        const char* lameArgs;
        bool ffmpegReads; // ffmpeg's decoder does not take free format
    } cases[] = {
        {"dense_stereo44_cbr128", {44100, 2, 3.0, 0, 0.3, true}, "-b 128", true},
        {"dense_stereo44_vbr", {44100, 2, 3.0, 0, 0.3, true}, "-V 2", true},
        {"dense_mono22_cbr32", {22050, 1, 3.0, 0, 0.3, true}, "-m m -b 32", true},
        {"dense_mono8_cbr8", {8000, 1, 3.0, 0, 0.3, true}, "-m m -b 8", true},
        {"dense_stereo44_free", {44100, 2, 3.0, 0, 0.3, true}, "--freeformat -b 400", false},
        {"dense_stereo44_crc", {44100, 2, 3.0, 0, 0.3, true}, "-p -b 192", true},
    };
    for (const DenseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = test::EncodeTone(c.name, c.tone, c.lameArgs);
        ASSERT_FALSE(path.empty()) << "lame failed";
        const std::vector<uint8_t> audio = test::AudioBytes(path);
        const Mp3Output output{c.tone.rate, c.tone.channels};
        const test::Decoded decoded = test::DecodeBytes(audio, 16384, output);
        EXPECT_EQ(decoded.errors, 0);
        ASSERT_GT(decoded.pcm.size(), size_t(c.tone.rate)) << "the file decodes to nothing";
        EXPECT_TRUE(test::DecodeBytes(audio, 1, output).pcm == decoded.pcm);
        EXPECT_TRUE(decoded.pcm == test::Mpg123Decode(path)) << "not mpg123's samples";
        if (c.ffmpegReads) {
            const std::vector<int16_t> ffmpeg = test::FfmpegDecode(path);
            ASSERT_GT(ffmpeg.size(), decoded.pcm.size() / 2) << "ffmpeg could not decode";
            EXPECT_GT(test::AlignedSnrDb(decoded.pcm, ffmpeg, c.tone.channels), 70.0);
        }
    }
}

// InitMP3 on a state that has decoded reuses its decoder: nothing of the track before, cut in
// the middle of a frame with its reservoir and overlap full, reaches the next one.
TEST(Mp3Decoder, ARestartedDecoderForgetsTheTrackBefore) {
    struct Track {
        const char* name;
        Tone tone;
        const char* lameArgs;
    };
    const Track freeFormat{"restart_free", {44100, 2, 1.0, 0, 0.3, true}, "--freeformat -b 320"};
    const Track vbr{"restart_vbr", {44100, 2, 1.0, 0, 0.3, true}, "-V 2"};
    const Track mono{"restart_mono22", {22050, 1, 1.0, 0, 0.3, true}, "-m m -b 32"};
    const std::pair<Track, Track> pairs[] = {{freeFormat, vbr}, {vbr, mono}, {mono, freeFormat}};
    for (const auto& [before, after] : pairs) {
        SCOPED_TRACE(std::string(before.name) + " then " + after.name);
        const std::string first = test::EncodeTone(before.name, before.tone, before.lameArgs);
        const std::string second = test::EncodeTone(after.name, after.tone, after.lameArgs);
        ASSERT_FALSE(first.empty() || second.empty()) << "lame failed";
        std::vector<uint8_t> cut = test::AudioBytes(first);
        cut.resize(cut.size() / 2 + 77);
        const std::vector<uint8_t> next = test::AudioBytes(second);
        const Mp3Output output{after.tone.rate, after.tone.channels};

        Mp3State state;
        test::DecodeBytes(state, cut, 16384, {before.tone.rate, before.tone.channels});
        const test::Decoded restarted = test::DecodeBytes(state, next, 16384, output);
        const test::Decoded fresh = test::DecodeBytes(next, 16384, output);
        ASSERT_GT(fresh.frames, 10);
        EXPECT_EQ(restarted.frames, fresh.frames);
        EXPECT_TRUE(restarted.pcm == fresh.pcm);
    }
}

TEST(Mp3Decoder, TheWayInputArrivesDoesNotChangeTheOutput) {
    const std::string& path = Mp3File(kFiles[0]);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> audio = test::AudioBytes(path);
    const test::Decoded reference = test::DecodeBytes(audio, 16384);
    ASSERT_GT(reference.frames, 50);
    // All at once (many whole frames queued), frame-sized, odd-sized and byte by byte.
    for (size_t readSize : {audio.size(), size_t(417), size_t(1000), size_t(1)}) {
        SCOPED_TRACE(readSize);
        const test::Decoded decoded = test::DecodeBytes(audio, readSize);
        EXPECT_EQ(decoded.frames, reference.frames);
        EXPECT_TRUE(decoded.pcm == reference.pcm);
    }
}

TEST(Mp3Decoder, RefusesSmallOutputRoomAndUnstartedStates) {
    const std::string& path = Mp3File(kFiles[0]);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> audio = test::AudioBytes(path);
    std::vector<uint8_t> out(MP3_MIN_OUTPUT);
    int done = -1;

    Mp3State state;
    EXPECT_FALSE(state.Started());
    EXPECT_EQ(decodeMP3(state, audio.data(), 16384, out.data(), MP3_MIN_OUTPUT, &done), MP3_ERR);

    ASSERT_TRUE(InitMP3(state, {}));
    EXPECT_TRUE(state.Started());
    EXPECT_EQ(decodeMP3(state, audio.data(), 16384, out.data(), MP3_MIN_OUTPUT - 1, &done),
              MP3_ERR);
    EXPECT_EQ(decodeMP3(state, nullptr, 0, out.data(), MP3_MIN_OUTPUT, &done), MP3_NEED_MORE)
        << "input offered with too little room is not queued";

    EXPECT_EQ(decodeMP3(state, audio.data(), 16384, out.data(), MP3_MIN_OUTPUT, &done), MP3_OK);
    EXPECT_EQ(done, 4608);

    // Restarting drops what was queued: the next decode begins with a fresh stream.
    ASSERT_TRUE(InitMP3(state, {}));
    EXPECT_EQ(decodeMP3(state, nullptr, 0, out.data(), MP3_MIN_OUTPUT, &done), MP3_NEED_MORE);

    ExitMP3(state);
    ExitMP3(state);
    EXPECT_FALSE(state.Started());
    EXPECT_EQ(decodeMP3(state, nullptr, 0, out.data(), MP3_MIN_OUTPUT, &done), MP3_ERR);
}

std::string Joined(const std::string& name, const std::vector<std::string>& parts) {
    std::vector<uint8_t> bytes;
    for (const std::string& part : parts) {
        const std::vector<uint8_t> b = test::ReadBytes(part);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    const std::string path = test::FixturePath(name);
    test::WriteBytes(path, bytes);
    return path;
}

// Encodes joined with cat, as recordings often are: every frame plays in the format the first
// fixed, mono frames on both channels of a stereo track and stereo frames mixed in a mono one.
TEST(Mp3Decoder, FramesOfAnotherChannelModeAreConvertedNotLost) {
    const std::string stereo =
        test::EncodeTone("join_stereo", {44100, 2, 2.0, 0, 0.3, true}, "-b 128");
    const std::string mono = test::EncodeTone("join_mono", {44100, 1, 1.5, 0, 0.3, true}, "-m m");
    ASSERT_FALSE(stereo.empty());
    ASSERT_FALSE(mono.empty());
    struct Case {
        const char* name;
        std::vector<std::string> parts;
        Mp3Output output;
        const char* mpg123Args;
    } cases[] = {
        {"stereo_mono_stereo.mp3", {stereo, mono, stereo}, {44100, 2}, "--stereo"},
        {"mono_stereo_mono.mp3", {mono, stereo, mono}, {44100, 1}, "--mono"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Joined(c.name, c.parts);
        int frames = 0;
        for (const std::string& part : c.parts) {
            frames += test::FfprobeFrameCount(part);
        }
        const test::Decoded decoded = test::DecodeBytes(test::ReadBytes(path), 16384, c.output);
        EXPECT_EQ(decoded.errors, 0);
        const size_t perFrame = 1152 * size_t(c.output.channels);
        EXPECT_GE(decoded.pcm.size(), size_t(frames) * perFrame) << "frames were lost";
        EXPECT_TRUE(decoded.pcm == test::Mpg123Decode(path, c.mpg123Args));
    }
}

// Frames at a rate the device was not opened for cannot play: they are skipped, with one notice
// for the change, and the frames at the track's rate around them play.
TEST(Mp3Decoder, FramesAtAnotherRateAreSkippedWithOneNotice) {
    const std::string at44 = test::EncodeTone("rate44", {44100, 2, 1.0, 0, 0.3, true}, "-b 128");
    const std::string at22 = test::EncodeTone("rate22", {22050, 2, 1.0, 0, 0.3, true}, "-b 64");
    ASSERT_FALSE(at44.empty());
    ASSERT_FALSE(at22.empty());
    const std::string path = Joined("rate_change.mp3", {at44, at22, at44});
    // mpg123 plays the second encode's info frame as a frame of silence, as it does here.
    const size_t without = test::Mpg123Decode(Joined("rate_without.mp3", {at44, at44})).size();
    ASSERT_GT(without, 0u);

    std::vector<std::string> notices;
    Mp3State state(Mp3Diagnostics::Silent,
                   [&](const std::string& line) { notices.push_back(line); });
    const test::Decoded decoded =
        test::DecodeBytes(state, test::ReadBytes(path), 16384, {44100, 2});
    EXPECT_EQ(decoded.pcm.size(), without);
    const std::vector<std::string> expected = {
        "mp3: frames at 22050 Hz are skipped: the track plays at 44100 Hz"};
    EXPECT_EQ(notices, expected);
}

// Damage inside the audio: the decoder resyncs as libmpg123 does, keeping its state, so the
// frames after the damage decode exactly as in the whole file, and what mpg123 makes of the
// same bytes is what plays. The library's diagnostics go to standard error unless silenced.
TEST(Mp3Decoder, DamagedFramesResyncAndTheFramesAfterThemDecodeWhole) {
    const std::string& path = Mp3File(kFiles[0]);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> clean = test::AudioBytes(path);
    const test::Decoded whole = test::DecodeBytes(clean, 16384);
    const std::vector<size_t> offsets = test::FrameOffsets(clean);
    ASSERT_GT(offsets.size(), 70u);
    std::mt19937 random(3);

    std::vector<uint8_t> garbage(700);
    for (auto& b : garbage) {
        b = uint8_t(random() & 0x7f); // no sync byte
    }
    std::vector<uint8_t> inserted = clean;
    inserted.insert(inserted.begin() + std::ptrdiff_t(offsets[30]), garbage.begin(), garbage.end());
    std::vector<uint8_t> overwritten = clean;
    std::fill_n(overwritten.begin() + std::ptrdiff_t(offsets[20] + 100), 300, uint8_t(0x55));
    std::vector<uint8_t> badHeader = clean;
    badHeader[offsets[25] + 2] = 0xf0; // bit rate index 15
    const std::vector<uint8_t> twoFrames(clean.begin(), clean.begin() + std::ptrdiff_t(offsets[3]));
    struct Case {
        const char* what;
        const std::vector<uint8_t>& bytes;
        // mpg123 writes out the false frames it meets at another rate, which are skipped here.
        bool asMpg123;
    } cases[] = {
        {"inserted", inserted, true},
        {"overwritten", overwritten, true},
        {"bad header", badHeader, false},
    };
    const size_t tail = 40 * 2304;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        const test::Decoded decoded = test::DecodeBytes(c.bytes, 16384);
        testing::internal::GetCapturedStderr();
        ASSERT_GT(decoded.pcm.size(), tail);
        EXPECT_TRUE(
            std::equal(decoded.pcm.end() - tail, decoded.pcm.end(), whole.pcm.end() - tail));
        EXPECT_GE(decoded.frames, whole.frames - 4);
        if (c.asMpg123) {
            const std::string file = test::FixturePath(std::string("damaged_") + c.what + ".mp3");
            test::WriteBytes(file, c.bytes);
            EXPECT_TRUE(decoded.pcm == test::Mpg123Decode(file));
        }
    }
    // A file of its info frame and two frames plays both.
    const test::Decoded two = test::DecodeBytes(twoFrames, 16384);
    EXPECT_EQ(two.frames, 2);
    EXPECT_TRUE(std::equal(two.pcm.begin(), two.pcm.end(), whole.pcm.begin()));

    testing::internal::CaptureStderr();
    test::DecodeBytes(inserted, 16384);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    testing::internal::CaptureStderr();
    Mp3State silent(Mp3Diagnostics::Silent);
    test::DecodeBytes(silent, inserted, 16384);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Mp3Decoder, BadInputEndsCleanly) {
    const std::string& path = Mp3File(kFiles[0]);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> audio = test::AudioBytes(path);
    const test::Decoded clean = test::DecodeBytes(audio, 16384);
    const std::vector<size_t> offsets = test::FrameOffsets(audio);
    ASSERT_GT(offsets.size(), 2u);

    // The last frame cut inside its side information: everything before it still comes out.
    std::vector<uint8_t> cut(audio.begin(), audio.begin() + std::ptrdiff_t(offsets.back() + 10));
    const test::Decoded decodedCut = test::DecodeBytes(cut, 16384);
    EXPECT_EQ(decodedCut.frames, clean.frames - 1);
    EXPECT_TRUE(std::equal(decodedCut.pcm.begin(), decodedCut.pcm.end(), clean.pcm.begin()));

    testing::internal::CaptureStderr();
    std::mt19937 random(11);
    for (size_t size : {size_t(0), size_t(3), size_t(5000), size_t(300000)}) {
        std::vector<uint8_t> noise(size);
        for (auto& b : noise) {
            b = uint8_t(random());
        }
        const test::Decoded decoded = test::DecodeBytes(noise, 16384);
        EXPECT_LE(decoded.pcm.size(), size_t(decoded.frames) * 2304);
    }
    // Bit flips all over a real file.
    std::vector<uint8_t> damaged = audio;
    for (size_t i = 0; i < damaged.size(); i += 97) {
        damaged[i] ^= uint8_t(1 << (i % 8));
    }
    const test::Decoded decodedDamaged = test::DecodeBytes(damaged, 16384);
    EXPECT_GT(decodedDamaged.frames, 0);
    testing::internal::GetCapturedStderr();
}

// 32-byte Layer I frames (32 kbit/s, 44.1 kHz, mono) whose 32 bit allocations are all 15,
// which is not allowed, or all 0, which is silence.
std::vector<uint8_t> LayerOneFrames(int count, uint8_t allocations) {
    std::vector<uint8_t> frames;
    for (int i = 0; i < count; ++i) {
        const uint8_t header[4] = {0xff, 0xff, 0x10, 0xc0};
        frames.insert(frames.end(), header, header + 4);
        frames.resize(frames.size() + 16, allocations);
        frames.resize(frames.size() + 12, 0);
    }
    return frames;
}

// Found by fuzzing the earlier decoder, which wrote further past its buffer with every call
// after a Layer I frame it failed on. The fuzzed input (its first byte is the fuzz target's feed
// size) ends cleanly however it is fed, and after 3000 such frames the good frames that follow
// still decode, to silence.
TEST(Mp3Decoder, ForbiddenLayerOneFramesLeaveTheFramesAfterThemWhole) {
    std::vector<uint8_t> fuzzed =
        test::ReadBytes(KORVEL_SOURCE_DIR "/fuzz/corpus/fuzz_mp3header/mp3-decoder-crash.bin");
    ASSERT_GT(fuzzed.size(), 1000u);
    fuzzed.erase(fuzzed.begin());
    std::vector<uint8_t> bytes = LayerOneFrames(3000, 0xff);
    const std::vector<uint8_t> silence = LayerOneFrames(100, 0);
    bytes.insert(bytes.end(), silence.begin(), silence.end());

    testing::internal::CaptureStderr();
    for (size_t readSize : {size_t(65), size_t(4673), size_t(16384), size_t(1)}) {
        SCOPED_TRACE(readSize);
        test::DecodeBytes(fuzzed, readSize, {44100, 1});
        const test::Decoded decoded = test::DecodeBytes(bytes, readSize, {44100, 1});
        ASSERT_GE(decoded.pcm.size(), size_t(99 * 384));
        EXPECT_TRUE(std::all_of(decoded.pcm.end() - 99 * 384, decoded.pcm.end(),
                                [](int16_t v) { return v == 0; }));
    }
    testing::internal::GetCapturedStderr();
}

} // namespace
} // namespace korvel
