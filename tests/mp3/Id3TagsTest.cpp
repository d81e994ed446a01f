/*
 * Checks the size read from an ID3v2 header and the byte range left for audio once tags at both
 * ends of a file are set aside. Id3v2 builds well-formed tags for both tests, while malformed
 * headers are spelled out byte by byte. The range cases go through a real file, because
 * FindMp3AudioRange works on an open stream and its final position is checked too.
 */
#include "mp3/Id3Tags.h"

#include "Mp3TestFiles.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace korvel {
namespace {

std::vector<uint8_t> Id3v2(size_t body, uint8_t flags = 0) {
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, flags};
    // The size is stored in four bytes of 7 bits each, highest first: a body of 257 becomes 0, 0,
    // 2, 1. It leaves out the 10 header bytes, and the footer when there is one.
    for (int shift = 21; shift >= 0; shift -= 7) {
        tag.push_back(uint8_t((body >> shift) & 0x7f));
    }
    tag.resize(10 + body, 0);
    if (flags & 0x10) {
        const uint8_t footer[10] = {'3', 'D', 'I', 4, 0, flags};
        tag.insert(tag.end(), footer, footer + 10);
    }
    return tag;
}

// A size of 0 means no valid tag, while an empty body still gives 10. The largest case has only
// its header in memory, so the result comes from the declared size and isn't limited to the bytes
// passed.
TEST(Id3v2TagSize, ReadsTheSyncsafeSizeAndTheFooterFlag) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t size;
    } cases[] = {
        {"tag of 257 bytes", Id3v2(257), 267},
        {"tag over 16384 bytes", Id3v2(200000), 200010},
        {"largest syncsafe size", {'I', 'D', '3', 3, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f}, 268435465},
        {"footer present", Id3v2(100, 0x10), 120},
        {"empty body", Id3v2(0), 10},
        {"size byte not syncsafe", {'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0}, 0},
        {"version 0xff", {'I', 'D', '3', 0xff, 0, 0, 0, 0, 1, 0}, 0},
        {"revision 0xff", {'I', 'D', '3', 3, 0xff, 0, 0, 0, 1, 0}, 0},
        {"not ID3", {'I', 'D', '2', 3, 0, 0, 0, 0, 1, 0}, 0},
        {"shorter than a header", {'I', 'D', '3', 3, 0, 0, 0, 0, 1}, 0},
        {"a frame header", {0xff, 0xfb, 0x90, 0x64, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Id3v2TagSize(c.bytes.data(), c.bytes.size()), c.size);
    }
}

class Mp3AudioRangeTest : public ::testing::Test {
protected:
    // Each call overwrites the same fixture file. The position has to be read before the stream is
    // closed.
    Mp3AudioRange RangeOf(const std::vector<uint8_t>& bytes, long* position = nullptr) {
        const std::string path = test::FixturePath("range.bin");
        test::WriteBytes(path, bytes);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        const Mp3AudioRange range = FindMp3AudioRange(f);
        if (position) {
            *position = std::ftell(f);
        }
        std::fclose(f);
        return range;
    }
};

TEST_F(Mp3AudioRangeTest, SkipsLeadingTagsAndExcludesTheId3v1Tag) {
    const std::vector<uint8_t> audio(5000, 0x55);
    std::vector<uint8_t> v1(128, ' ');
    std::memcpy(v1.data(), "TAGtitle", 8);

    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    };
    std::vector<uint8_t> cut = Id3v2(90000);
    // The header still declares 90000 bytes, but only 2000 + 5000 = 7000 exist, so the range must
    // be empty at the file's end instead of starting at 90010.
    cut.resize(2000);
    cut.insert(cut.end(), audio.begin(), audio.end());
    std::vector<uint8_t> tagInside = Id3v2(200);
    // Puts "TAG" 128 bytes before the end, at offset 82, just where an ID3v1 tag would start.
    // Those bytes belong to the ID3v2 tag, so the end must stay at 210 and not fall below the
    // beginning.
    std::memcpy(tagInside.data() + 210 - 128, "TAG", 3);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t begin, end;
    } cases[] = {
        {"plain audio", audio, 0, 5000},
        {"big ID3v2 and ID3v1", join({Id3v2(20000), audio, v1}), 20010, 25010},
        {"ID3v2 with footer", join({Id3v2(300, 0x10), audio}), 320, 5320},
        {"two ID3v2 tags", join({Id3v2(100), Id3v2(50), audio}), 170, 5170},
        {"only ID3v1", join({audio, v1}), 0, 5000},
        {"tag larger than the file", cut, 7000, 7000},
        {"ID3v2 then ID3v1, no audio", join({Id3v2(100), v1}), 110, 110},
        {"TAG inside the ID3v2 tag", tagInside, 210, 210},
        {"just a TAG", v1, 0, 0},
        {"empty file", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        long position = -1;
        const Mp3AudioRange range = RangeOf(c.bytes, &position);
        EXPECT_EQ(range.begin, c.begin);
        EXPECT_EQ(range.end, c.end);
        EXPECT_EQ(position, long(c.begin)) << "file left at the first audio byte";
    }
}

} // namespace
} // namespace korvel
