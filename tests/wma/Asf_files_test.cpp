/*
 * Runs the ASF reader over complete WMA files, some encoded through ffmpeg during the test and
 * some taken from the test data, and compares what it reports with what the files should hold. One
 * helper makes the reader's calls in the order they depend on: the header gives the offset of the
 * Data Object, that object's header gives the packet count, and each packet gives the distance to
 * the next. The tests then check the tallies it returns together with the parameters left in the
 * reader.
 */
#include "WmaFixture.h"
#include "support/TempDir.h"
#include "support/TestData.h"
#include "wma/Asf_read2.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace fixtures;

struct FileWalk {
    // The header and data errors start at -1, so a stage that was never reached differs from one
    // that reported 0. packet_error starts at 0, so a test must look at the packet count as well.
    int header_error = -1;
    int data_error = -1;
    int packet_error = 0;
    int packets = 0; // parsed
    bool one_payload_each = true;
    bool sizes_agree = true; // every payload is a whole media object
    size_t payload_bytes = 0;
};

// Walks a whole file as playback does: header (from the first header_bytes of the file), Data
// Object header, then every packet. The buffer has slack after the file's end, as the feed's
// fixed input buffer has.
FileWalk walk(TASF_READ& asf, std::vector<uint8_t> file, int header_bytes = 16384) {
    FileWalk w;
    const int file_size = int(file.size());
    // The vector is this function's own copy, so growing it leaves the caller's bytes fit for a
    // second walk. From here on file_size, not file.size(), tells where the file ends.
    file.resize(file.size() + 16384, 0);
    int offset = 0;
    if (!asf.check_GUID_header(file.data(), std::min(file_size, header_bytes), w.header_error,
                               offset)) {
        return w;
    }
    int consumed = 0;
    if (!asf.check_DATA_header(file.data() + offset, file_size - offset, w.data_error, consumed)) {
        return w;
    }
    int pos = offset + consumed;
    for (uint32_t i = 0; i < asf.total_data_packet; ++i) {
        int count = 0;
        // Offering a fixed 16384 bytes stays inside the buffer because pos is at most file_size
        // here and the slack is just as long.
        if (!asf.check_read_packet(file.data() + pos, 16384, w.packet_error, count)) {
            return w;
        }
        ++w.packets;
        // Bit 0 of the flags marks the multiple-payload form, so a packet in that form counts
        // against the file even if it holds a single payload.
        w.one_payload_each =
            w.one_payload_each && !(asf.packet.length_type_flags & 1) && asf.payload_count == 1;
        for (int k = 0; k < asf.payload_count; ++k) {
            const AsfPayload& p = asf.payloads[k];
            // The object size comes from the first 8 bytes of replicated data, so shorter data
            // cannot prove a whole object. An offset of 0 with a size equal to the length rules
            // out fragments.
            w.sizes_agree = w.sizes_agree && p.replicated_data_length >= 8 &&
                            p.offset_into_media_object == 0 && p.media_object_size == p.length;
            w.payload_bytes += p.length;
        }
        pos += count;
        // A packet that ends in the slack was not wholly in the file, so the walk reports an error
        // although the reader accepted it.
        if (pos > file_size) {
            w.packet_error = -1;
            return w;
        }
    }
    return w;
}

class WmaFixtures : public ::testing::Test {
protected:
    const test::TempDir temp;
    const std::string dir = temp.path().string();
};

TEST_F(WmaFixtures, FfmpegFilesParseAsWrittenAndRepacked) {
    struct Case {
        const char* codec;
        int rate, channels, bit_rate;
    };
    const Case cases[] = {
        {"wmav2", 8000, 1, 24000},  {"wmav1", 11025, 1, 24000}, {"wmav2", 16000, 2, 32000},
        {"wmav1", 22050, 2, 32000}, {"wmav2", 32000, 2, 48000}, {"wmav2", 44100, 2, 128000},
        {"wmav1", 44100, 1, 64000}, {"wmav1", 48000, 2, 64000}, {"wmav2", 48000, 2, 192000},
        {"wmav2", 48000, 1, 32000},
    };
    for (const Case& c : cases) {
        WmaFixtureOptions o;
        o.codec = c.codec;
        o.sample_rate = c.rate;
        o.channels = c.channels;
        o.bit_rate = c.bit_rate;
        o.seconds = 1.5;
        o.tones_hz = {440.0, 1250.0};
        const std::string name = std::string(c.codec) + " " + std::to_string(c.rate) + " Hz " +
                                 std::to_string(c.channels) + " ch " + std::to_string(c.bit_rate);
        const WmaFixture f = make_wma_fixture(o, dir);
        ASSERT_TRUE(f.ok) << name << ": " << f.error;

        std::vector<uint8_t> bytes;
        ASSERT_TRUE(read_file(f.ffmpeg_path, bytes));
        // ffmpeg's own packets carry several payloads, each a whole superframe.
        TASF_READ own;
        const FileWalk own_walk = walk(own, bytes);
        EXPECT_EQ(own_walk.header_error, 0) << name;
        EXPECT_EQ(own_walk.packet_error, 0) << name;
        EXPECT_EQ(own_walk.packets, int(own.total_data_packet)) << name;
        EXPECT_FALSE(own_walk.one_payload_each) << name;

        ASSERT_TRUE(read_file(f.wma_path, bytes));
        TASF_READ asf;
        const FileWalk w = walk(asf, bytes);
        ASSERT_EQ(w.header_error, 0) << name;
        ASSERT_EQ(w.data_error, 0) << name;
        EXPECT_EQ(w.packet_error, 0) << name;
        EXPECT_GT(asf.total_data_packet, 0u) << name;
        EXPECT_EQ(w.packets, int(asf.total_data_packet)) << name;
        EXPECT_TRUE(w.one_payload_each) << name;
        EXPECT_TRUE(w.sizes_agree) << name;
        // With one superframe of block_align bytes per packet the total is a plain product, and
        // re-packing may neither drop nor add a byte.
        EXPECT_EQ(w.payload_bytes, size_t(asf.block_align) * asf.total_data_packet) << name;
        EXPECT_EQ(w.payload_bytes, own_walk.payload_bytes) << name;
        EXPECT_EQ(asf.sample_rate, uint32_t(c.rate)) << name;
        EXPECT_EQ(asf.nb_channels, c.channels) << name;
        EXPECT_EQ(asf.format_tag, std::string(c.codec) == "wmav1" ? 0x160 : 0x161) << name;
        // The play duration includes the preroll.
        EXPECT_NEAR(asf.play_duration_ms - double(asf.preroll), 1500.0, 100.0) << name;

        // The re-packed file holds the same superframes: ffmpeg decodes both alike.
        std::vector<int16_t> original, repacked;
        std::string error;
        ASSERT_TRUE(decode_with_ffmpeg(f.ffmpeg_path, original, error)) << error;
        ASSERT_TRUE(decode_with_ffmpeg(f.wma_path, repacked, error)) << error;
        // Two empty decodes would compare equal, so a plausible amount of sound is required first.
        EXPECT_GT(original.size(), f.source.size() / 2) << name;
        EXPECT_TRUE(original == repacked) << name;
    }
}

TEST(WmaRealEncoderFiles, ParseWithOnePayloadPerPacket) {
    struct Case {
        const char* file;
        uint32_t rate;
        int bit_rate;
        int header_size;
    };
    const Case cases[] = {
        {"silence-48k-64k.wma", 48000, 64000, 4984},
        {"quiet-44k-128k.wma", 44100, 128000, 47207}, // cover art in the header
    };
    for (const Case& c : cases) {
        KORVEL_TEST_DATA_FILE(path, std::string("wma/") + c.file);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(read_file(path, bytes)) << path;
        TASF_READ asf;
        // The whole file is offered to the header check, since the default limit of 16384 would
        // refuse the 47207-byte header.
        const FileWalk w = walk(asf, bytes, int(bytes.size()));
        ASSERT_EQ(w.header_error, 0) << c.file;
        EXPECT_EQ(asf.header_size, c.header_size) << c.file;
        ASSERT_EQ(w.data_error, 0) << c.file;
        EXPECT_EQ(w.packet_error, 0) << c.file;
        EXPECT_EQ(w.packets, int(asf.total_data_packet)) << c.file;
        EXPECT_GT(w.packets, 0) << c.file;
        EXPECT_TRUE(w.one_payload_each) << c.file;
        EXPECT_TRUE(w.sizes_agree) << c.file;
        EXPECT_EQ(asf.sample_rate, c.rate) << c.file;
        EXPECT_EQ(asf.nb_channels, 2) << c.file;
        // The tolerance is 2 percent: 1280 for 64000 and 2560 for 128000.
        EXPECT_NEAR(asf.bit_rate, c.bit_rate, c.bit_rate / 50) << c.file;
        EXPECT_EQ(asf.format_tag, 0x161) << c.file;

        // Opening reads only the first 16384 bytes: a longer header is refused.
        TASF_READ opener;
        EXPECT_EQ(walk(opener, bytes).header_error, c.header_size > 16384 ? ASF_HEADER_TOO_LONG : 0)
            << c.file;
    }
}

} // namespace
} // namespace korvel
