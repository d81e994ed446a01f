#include "engine/mp3/Mp3Decoder.h"

#include "Mp3TestFiles.h"
#include "engine/mp3/Id3Tags.h"
#include "engine/mp3/Mp3FrameHeader.h"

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

TEST(Mp3Decoder, DecodesEveryFrameOfEachKindOfFileWithTheRightTone) {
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
        const test::Decoded decoded = test::DecodeBytes(audio, 16384);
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
        // Sample for sample against lame's own decoding, after its delay compensation.
        const std::vector<int16_t> reference = test::LameDecode(path);
        ASSERT_GT(reference.size(), decoded.pcm.size() / 2) << "lame could not decode";
        EXPECT_GT(test::AlignedSnrDb(decoded.pcm, reference, c.tone.channels), 60.0);
    }
}

TEST(Mp3Decoder, DenseContentDecodesAsLameAndFfmpegDecodeIt) {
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
    };
    for (const DenseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = test::EncodeTone(c.name, c.tone, c.lameArgs);
        ASSERT_FALSE(path.empty()) << "lame failed";
        const std::vector<uint8_t> audio = test::AudioBytes(path);
        const test::Decoded decoded = test::DecodeBytes(audio, 16384);
        EXPECT_EQ(decoded.errors, 0);
        EXPECT_TRUE(test::DecodeBytes(audio, 1).pcm == decoded.pcm);
        // lame decodes with the same library: the same samples, but for its trimming.
        const std::vector<int16_t> lame = test::LameDecode(path);
        ASSERT_GT(lame.size(), decoded.pcm.size() / 2) << "lame could not decode";
        EXPECT_GT(test::AlignedSnrDb(decoded.pcm, lame, c.tone.channels), 150.0);
        if (c.ffmpegReads) {
            const std::vector<int16_t> ffmpeg = test::FfmpegDecode(path);
            ASSERT_GT(ffmpeg.size(), decoded.pcm.size() / 2) << "ffmpeg could not decode";
            EXPECT_GT(test::AlignedSnrDb(decoded.pcm, ffmpeg, c.tone.channels), 70.0);
        }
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

    ASSERT_TRUE(InitMP3(state));
    EXPECT_TRUE(state.Started());
    EXPECT_EQ(decodeMP3(state, audio.data(), 16384, out.data(), MP3_MIN_OUTPUT - 1, &done),
              MP3_ERR);
    EXPECT_EQ(decodeMP3(state, nullptr, 0, out.data(), MP3_MIN_OUTPUT, &done), MP3_NEED_MORE)
        << "input offered with too little room is not queued";

    EXPECT_EQ(decodeMP3(state, audio.data(), 16384, out.data(), MP3_MIN_OUTPUT, &done), MP3_OK);
    EXPECT_EQ(done, 4608);

    // Restarting drops what was queued: the next decode begins with a fresh stream.
    ASSERT_TRUE(InitMP3(state));
    EXPECT_EQ(decodeMP3(state, nullptr, 0, out.data(), MP3_MIN_OUTPUT, &done), MP3_NEED_MORE);

    ExitMP3(state);
    ExitMP3(state);
    EXPECT_FALSE(state.Started());
    EXPECT_EQ(decodeMP3(state, nullptr, 0, out.data(), MP3_MIN_OUTPUT, &done), MP3_ERR);
}

TEST(Mp3Decoder, ResyncsAfterGarbageAndReportsOnStandardError) {
    const std::string& path = Mp3File(kFiles[0]);
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> audio = test::AudioBytes(path);
    const test::Decoded clean = test::DecodeBytes(audio, 16384);
    const std::vector<size_t> offsets = test::FrameOffsets(audio);
    ASSERT_GT(offsets.size(), 40u);

    std::vector<uint8_t> garbage(700);
    std::mt19937 random(3);
    for (auto& b : garbage) {
        b = uint8_t(random() & 0x7f); // no sync byte
    }
    audio.insert(audio.begin() + std::ptrdiff_t(offsets[30]), garbage.begin(), garbage.end());

    testing::internal::CaptureStderr();
    const test::Decoded decoded = test::DecodeBytes(audio, 16384);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostics.find("mp3: skipped 700 bytes between frames"), std::string::npos)
        << diagnostics;
    // The garbage never reaches the decoder, so even the bit reservoir across the gap holds.
    EXPECT_EQ(decoded.frames, clean.frames);
    EXPECT_TRUE(decoded.pcm == clean.pcm);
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

// Found by fuzzing: Layer I frames hip fails on, each then asked again, made it write further
// past its buffer with every call until it crashed. The fuzzed input (its first byte is the
// fuzz target's feed size) ends cleanly however it is fed; after frames made to fail the same
// way (enough of them to crash hip that way), the good frames that follow still decode.
TEST(Mp3Decoder, FramesHipFailsOnAreNotDecodedFurther) {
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
        test::DecodeBytes(fuzzed, readSize);
        const test::Decoded decoded = test::DecodeBytes(bytes, readSize);
        // A fresh hip looks for a VBR header in its first 194 bytes, so it takes seven frames
        // before the one it fails on.
        EXPECT_GE(decoded.errors, 3000 / 7);
        EXPECT_GE(decoded.frames, 95);
        EXPECT_EQ(decoded.pcm.size(), size_t(decoded.frames) * 384);
        EXPECT_EQ(std::count(decoded.pcm.begin(), decoded.pcm.end(), 0),
                  std::ptrdiff_t(decoded.pcm.size()));
    }
    testing::internal::GetCapturedStderr();
}

} // namespace
} // namespace korvel
