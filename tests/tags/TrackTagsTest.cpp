/*
 * Checks what ReadTrackTags returns for small files that sox and ffmpeg make on the spot. SetUp
 * writes a half-second WAV and a 16x16 PNG into a folder of the test's own, and Tagged encodes
 * that WAV with one fixed set of tags, so the expected values stay the same from format to format.
 * The tests then compare single fields, or the whole struct with a default-built one when the file
 * has nothing to give. The WMA cover goes through TagLib instead, which edits a file Tagged has
 * written.
 */
#include "tags/TrackTags.h"

#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>

namespace korvel::test {
namespace {

class TrackTagsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Run("sox -n -r 44100 -c 2 -b 16 " + Path("in.wav") + " synth 0.5 sine 440"), 0);
        ASSERT_EQ(Run("ffmpeg -nostdin -v error -f lavfi -i color=red:s=16x16 -frames:v 1 " +
                      Path("cover.png")),
                  0);
    }
    std::string Path(const std::string& name) const { return (dir.path() / name).string(); }
    // The raw result of std::system: 0 only when the shell ran and the command succeeded, so a
    // tool that is not installed fails the comparison too.
    static int Run(const std::string& command) { return std::system(command.c_str()); }
    // The tags as ffmpeg writes them by default for each format.
    std::string Tagged(const std::string& name, const std::string& codec, bool cover) {
        const std::string tags = " -metadata title='T\xC3\xAFtle' -metadata artist='An Artist'"
                                 " -metadata album='The Album' -metadata track=7 ";
        // The PNG comes in as a second input and is copied, not encoded again, so the embedded
        // cover can be compared byte for byte with cover.png.
        const std::string picture = cover
                                        ? " -i " + Path("cover.png") +
                                              " -map 0 -map 1 -c:v copy -disposition:v attached_pic"
                                              " -metadata:s:v comment='Cover (front)'"
                                        : "";
        // codec is pasted in as it stands and may bring options along, as "libmp3lame
        // -id3v2_version 3" does. EXPECT is used because ASSERT's bare return does not compile in
        // a function returning a string.
        EXPECT_EQ(Run("ffmpeg -nostdin -v error -i " + Path("in.wav") + picture + " -c:a " + codec +
                      tags + Path(name)),
                  0);
        return Path(name);
    }

    TempDir dir;
};

TEST_F(TrackTagsTest, EachFormatsTagsAsFfmpegWritesThem) {
    struct Case {
        std::string file;
        std::string codec;
        TagFormat format;
        bool cover;
    };
    const Case cases[] = {
        {"a.mp3", "libmp3lame -id3v2_version 3", TagFormat::Mpeg, true},
        {"b.mp3", "libmp3lame -id3v2_version 4", TagFormat::Mpeg, false},
        {"a.wma", "wmav2", TagFormat::Asf, false},
        {"a.wav", "pcm_s16le", TagFormat::Wav, false},
    };
    std::ifstream png(Path("cover.png"), std::ios::binary);
    const std::vector<uint8_t> cover((std::istreambuf_iterator<char>(png)), {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const TrackTags tags = ReadTrackTags(Tagged(c.file, c.codec, c.cover), c.format);
        EXPECT_EQ(tags.title, "T\xC3\xAFtle");
        EXPECT_EQ(tags.artist, "An Artist");
        EXPECT_EQ(tags.album, "The Album");
        EXPECT_EQ(tags.trackNumber, 7);
        EXPECT_EQ(tags.cover, c.cover ? cover : std::vector<uint8_t>());
        EXPECT_EQ(tags.coverMime, c.cover ? "image/png" : "");
    }
}

// ffmpeg keeps a WMA's picture as a stream of its own; tag editors (TagLib among them) write the
// WM/Picture attribute players read, a front cover after another picture here.
TEST_F(TrackTagsTest, AWmaCoverAsTagEditorsWriteIt) {
    const std::string wma = Tagged("c.wma", "wmav2", false);
    {
        // The inner block ends this object's life before ReadTrackTags opens the same path.
        TagLib::ASF::File file(wma.c_str());
        ASSERT_TRUE(file.isValid());
        // The back cover goes in first, so a reader that simply took the first picture would
        // return "back" and fail below.
        for (const auto& [type, bytes] :
             {std::pair{TagLib::ASF::Picture::BackCover, TagLib::ByteVector("back", 4)},
              std::pair{TagLib::ASF::Picture::FrontCover, TagLib::ByteVector("front", 5)}}) {
            TagLib::ASF::Picture picture;
            picture.setType(type);
            picture.setMimeType("image/jpeg");
            picture.setPicture(bytes);
            file.tag()->addAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
        }
        ASSERT_TRUE(file.save());
    }
    const TrackTags tags = ReadTrackTags(wma, TagFormat::Asf);
    EXPECT_EQ(tags.title, "T\xC3\xAFtle");
    EXPECT_EQ(std::string(tags.cover.begin(), tags.cover.end()), "front");
    EXPECT_EQ(tags.coverMime, "image/jpeg");
}

TEST_F(TrackTagsTest, FilesWithoutTagsOrBrokenOnesGiveNothing) {
    std::ofstream(Path("garbage.mp3")) << std::string(5000, '\xFF');
    std::ofstream(Path("cut.wma")) << "\x30\x26\xB2\x75\x8E\x66\xCF\x11";
    // The last pair names a valid WAV but asks for Asf: the mismatch has to give an empty result
    // as well.
    const std::pair<std::string, TagFormat> files[] = {
        {Path("in.wav"), TagFormat::Wav},      {Path("garbage.mp3"), TagFormat::Mpeg},
        {Path("cut.wma"), TagFormat::Asf},     {Path("missing.mp3"), TagFormat::Mpeg},
        {dir.path().string(), TagFormat::Wav}, {Path("in.wav"), TagFormat::Asf},
    };
    for (const auto& [file, format] : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(ReadTrackTags(file, format), TrackTags());
    }
}

TEST_F(TrackTagsTest, AControlCharacterInATagIsASpace) {
    // The shell sees printf 'one\ntwo', so ffmpeg gets a real line break in the middle of the
    // title; $(...) strips line breaks only at the end.
    EXPECT_EQ(Run("ffmpeg -nostdin -v error -i " + Path("in.wav") +
                  " -c:a libmp3lame -metadata title=\"$(printf 'one\\ntwo')\" " + Path("nl.mp3")),
              0);
    EXPECT_EQ(ReadTrackTags(Path("nl.mp3"), TagFormat::Mpeg).title, "one two");
}

} // namespace
} // namespace korvel::test
