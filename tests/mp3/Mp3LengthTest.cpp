#include "mp3/Mp3Length.h"

#include "Mp3TestFiles.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using test::Tone;

// A VBRI header (as Fraunhofer's encoders write it) in a silent first frame of the file's own
// header, in place of lame's info frame, whose frame count it states.
std::vector<uint8_t> WithVbriHeader(const std::vector<uint8_t>& audio, uint32_t frames) {
    std::vector<uint8_t> frame(417, 0);
    const uint8_t header[4] = {0xff, 0xfb, 0x90, 0x64};
    std::copy(header, header + 4, frame.begin());
    const uint8_t vbri[18] = {'V',
                              'B',
                              'R',
                              'I',
                              0,
                              1,
                              0,
                              0,
                              0,
                              50,
                              0,
                              0,
                              0,
                              0,
                              uint8_t(frames >> 24),
                              uint8_t(frames >> 16),
                              uint8_t(frames >> 8),
                              uint8_t(frames)};
    std::copy(vbri, vbri + 18, frame.begin() + 36);
    frame.insert(frame.end(), audio.begin(), audio.end());
    return frame;
}

// The length a file is shown with is what it plays for: within 1 % of the samples mpg123
// decodes from it, whether the encoder stated its frame count or not.
TEST(Mp3PcmLength, IsWhatTheFilePlaysFor) {
    struct Case {
        const char* name;
        Tone tone;
        const char* lameArgs;
    } cases[] = {
        {"len_cbr_info", {44100, 2, 20.0, 0, 0.3, true}, "-b 128"},
        {"len_cbr_bare", {44100, 2, 20.0, 0, 0.3, true}, "-t -b 160"},
        {"len_vbr_xing", {44100, 2, 20.0, 0, 0.3, true}, "-V 0"},
        {"len_vbr_bare", {48000, 2, 20.0, 0, 0.3, true}, "-t -V 6"},
        {"len_mpeg2_mono", {22050, 1, 20.0, 0, 0.3, true}, "-m m -b 32"},
        {"len_mpeg25", {8000, 1, 20.0, 0, 0.3, true}, "-m m -b 8 -t"},
        {"len_free", {44100, 2, 20.0, 0, 0.3, true}, "--freeformat -b 400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = test::EncodeTone(c.name, c.tone, c.lameArgs);
        ASSERT_FALSE(path.empty());
        const std::vector<uint8_t> audio = test::AudioBytes(path);
        const double decoded = double(test::Mpg123Decode(path).size() * 2);
        ASSERT_GT(decoded, 0.0);
        const int64_t length =
            Mp3PcmLength(audio.data(), 16384, int64_t(audio.size()), c.tone.channels);
        // A bare VBR file has nothing to tell its length by but the frames at its start.
        const double tolerance = std::string(c.name) == "len_vbr_bare" ? 0.1 : 0.01;
        EXPECT_NEAR(double(length), decoded, tolerance * decoded);
    }

    const std::string vbr = test::EncodeTone("len_vbri", {44100, 2, 20.0, 0, 0.3, true}, "-t -V 2");
    ASSERT_FALSE(vbr.empty());
    const std::vector<uint8_t> bare = test::AudioBytes(vbr);
    const size_t samples = test::Mpg123Decode(vbr).size();
    const std::vector<uint8_t> vbri = WithVbriHeader(bare, uint32_t(samples / 2 / 1152));
    EXPECT_NEAR(double(Mp3PcmLength(vbri.data(), 16384, int64_t(vbri.size()), 2)),
                double(samples * 2), 0.01 * double(samples * 2));
}

// Two encodes joined with cat: the first one's info frame counts only its own frames, and the
// rest is taken at its average frame size.
TEST(Mp3PcmLength, AJoinedFileCountsWhatFollowsTheFirstEncode) {
    const std::string a = test::EncodeTone("len_join_a", {44100, 2, 10.0, 0, 0.3, true}, "-V 2");
    const std::string b = test::EncodeTone("len_join_b", {44100, 2, 30.0, 0, 0.3, true}, "-V 2");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    std::vector<uint8_t> joined = test::ReadBytes(a);
    const std::vector<uint8_t> second = test::ReadBytes(b);
    joined.insert(joined.end(), second.begin(), second.end());
    const std::string path = test::FixturePath("len_joined.mp3");
    test::WriteBytes(path, joined);
    const double decoded = double(test::Mpg123Decode(path).size() * 2);
    EXPECT_NEAR(double(Mp3PcmLength(joined.data(), 16384, int64_t(joined.size()), 2)), decoded,
                0.03 * decoded);
}

TEST(Mp3PcmLength, NoFrameNoLength) {
    const std::vector<uint8_t> zeros(20000, 0);
    EXPECT_EQ(Mp3PcmLength(zeros.data(), 16384, 20000, 2), -1);
    EXPECT_EQ(Mp3PcmLength(zeros.data(), 0, 0, 2), -1);
}

} // namespace
} // namespace korvel
