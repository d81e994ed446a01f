#include "AsfRepack.h"
#include "WmaFixture.h"
#include "support/TempDir.h"
#include "support/TestData.h"
#include "wma/Asf_read2.h"
#include "wma/WmaFeed.h"
#include "wma_test_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvel {
namespace {

constexpr int PLAYBACK_BUFFER_SIZE = 442368;

// A WMA file as the engine leaves it after opening: header checked, the byte source standing at
// the Data Object.
struct OpenWma {
    explicit OpenWma(const std::string& path) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            return;
        }
        uint8_t chunk[65536];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        std::fclose(file);
        // The whole header, even one beyond 16384 bytes (cover art).
        int error = 0;
        ok = reader.check_GUID_header(bytes.data(), static_cast<int>(bytes.size()), error,
                                      data_offset);
    }
    // The bytes from the Data Object on, skip bytes later, handed out at most chunk at a time.
    ByteSource source(int skip = 0, int chunk = 1 << 30) const {
        return [read = SpanSource(std::span<const uint8_t>(bytes).subspan(
                    static_cast<size_t>(data_offset + skip))),
                chunk](uint8_t* b, int n) { return read(b, std::min(n, chunk)); };
    }
    std::vector<uint8_t> bytes;
    int data_offset = 0;
    bool ok = false;
    TASF_READ reader;
};

struct FeedCase {
    const char* file;
    int requested;
    std::vector<int> returns;   // result of each call, the last one 0
    std::vector<int> leftovers; // nWmaLeftover after each call
    int chunk = 1 << 30;        // largest read the byte source answers at once
};

TEST(WmaFeed, CallsCutTheDecodedStream) {
    const FeedCase cases[] = {
        // 11 superframes of 65536 bytes: the 7th straddles the play buffer.
        {"wma/silence-48k-64k.wma", PLAYBACK_BUFFER_SIZE, {442368, 278528, 0}, {16384, 0, 0}},
        // Everything is below one play buffer: the first call returns the total.
        {"wma/quiet-44k-128k.wma", PLAYBACK_BUFFER_SIZE, {368640, 0}, {0, 0}},
        // Superframes of 65536, 65536, 57344, 49152, 49152, 49152, 32768 bytes: a request of
        // 100000 straddles them.
        {"wma/quiet-44k-128k.wma",
         100000,
         {100000, 100000, 100000, 68640, 0},
         {31072, 37568, 35872, 0, 0}},
        // Exact fit: the second superframe ends at the requested size.
        {"wma/quiet-44k-128k.wma", 131072, {131072, 131072, 106496, 0}, {0, 24576, 0, 0}},
        // A source that answers in short reads (a pipe, a stream) gives the same.
        {"wma/quiet-44k-128k.wma", PLAYBACK_BUFFER_SIZE, {368640, 0}, {0, 0}, 1000},
    };
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.requested << " " << c.chunk);
        KORVEL_TEST_DATA_FILE(path, c.file);
        const wmatest::DecodedFile direct = wmatest::decode_file(path);
        ASSERT_TRUE(direct.header_ok);

        OpenWma wma(path);
        ASSERT_TRUE(wma.ok);
        std::vector<std::string> log;
        const LogSink to_log = [&](const std::string& s) { log.push_back(s); };
        auto decoder = create_wma_decoder(wma.reader, to_log);
        ASSERT_TRUE(decoder->ok);
        std::vector<uint8_t> input(INPUT_BUFFER_SIZE);
        WmaFeed feed(input.data());
        feed.start_track();
        const ByteSource read = wma.source(0, c.chunk);

        std::vector<uint8_t> dest(c.requested + 16, 0xEE);
        std::vector<int16_t> fed;
        for (size_t call = 0; call < c.returns.size(); ++call) {
            const int n =
                feed.FeedWmaPackets(read, wma.reader, *decoder, dest.data(), c.requested, to_log);
            EXPECT_EQ(n, c.returns[call]) << call;
            EXPECT_EQ(feed.nWmaLeftover, c.leftovers[call]) << call;
            EXPECT_EQ(dest[c.requested], 0xEE); // nothing beyond the request
            const auto* samples = reinterpret_cast<const int16_t*>(dest.data());
            fed.insert(fed.end(), samples, samples + n / 2);
        }
        EXPECT_EQ(fed, direct.pcm);
        EXPECT_EQ(feed.nWmaPacketsDone, direct.superframes);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "check_DATA_header  OK");
        EXPECT_EQ(log.back(), "total_data_packet=" + std::to_string(direct.superframes));
    }
}

// Everything the feed gives for a file, in calls of PLAYBACK_BUFFER_SIZE bytes.
std::vector<int16_t> feed_all(const std::vector<uint8_t>& file, int& packets_done) {
    TASF_READ reader;
    int error = 0;
    int data_offset = 0;
    std::vector<int16_t> fed;
    if (!reader.check_GUID_header(file.data(), static_cast<int>(file.size()), error, data_offset)) {
        ADD_FAILURE() << "header error " << error;
        return fed;
    }
    auto decoder = create_wma_decoder(reader, [](const std::string&) {});
    std::vector<uint8_t> input(INPUT_BUFFER_SIZE);
    WmaFeed feed(input.data());
    feed.start_track();
    const ByteSource read =
        SpanSource(std::span<const uint8_t>(file).subspan(static_cast<size_t>(data_offset)));
    std::vector<uint8_t> dest(PLAYBACK_BUFFER_SIZE);
    int n = 0;
    while ((n = feed.FeedWmaPackets(read, reader, *decoder, dest.data(), PLAYBACK_BUFFER_SIZE,
                                    [](const std::string&) {})) > 0) {
        const auto* samples = reinterpret_cast<const int16_t*>(dest.data());
        fed.insert(fed.end(), samples, samples + n / 2);
    }
    packets_done = feed.nWmaPacketsDone;
    EXPECT_EQ(packets_done, static_cast<int>(reader.total_data_packet));
    return fed;
}

// Packets of several payloads, superframes split over packets and other streams' payloads (as
// ffmpeg's muxer and Windows' encoder write them) play the same superframes as the same file
// with one superframe per packet.
TEST(WmaFeed, SplitSuperframesPlayLikeWholeOnes) {
    const test::TempDir temp;
    const std::string dir = temp.path().string();
    struct Case {
        std::string name;
        std::string path;
        uint32_t packet_size;
    };
    std::vector<Case> cases;
    fixtures::WmaFixtureOptions o;
    o.sample_rate = 48000;
    o.bit_rate = 192000; // superframes of 1024 bytes
    o.seconds = 1.0;
    o.tones_hz = {300.0, 2500.0};
    o.noise = 0.05;
    const fixtures::WmaFixture fx = fixtures::make_wma_fixture(o, dir);
    ASSERT_TRUE(fx.ok) << fx.error;
    cases.push_back({"ffmpeg's file as written", fx.ffmpeg_path, 0});
    cases.push_back({"1024-byte superframes in 700-byte packets", fx.wma_path, 700});
    const std::string real = test::TestDataFile("wma/quiet-44k-128k.wma");
    if (!real.empty()) {
        // Block align 5945: every superframe spans two or three packets.
        cases.push_back({"real encoder's file in 3200-byte packets", real, 3200});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> original;
        ASSERT_TRUE(fixtures::read_file(c.path, original));
        std::vector<uint8_t> file = original;
        if (c.packet_size > 0) {
            std::string error;
            ASSERT_TRUE(fixtures::asf_repack_split(original, c.packet_size, file, error)) << error;
        }
        const wmatest::DecodedFile whole = wmatest::decode_file(c.path);
        ASSERT_TRUE(whole.header_ok);
        EXPECT_EQ(whole.failed_superframes, 0);
        int packets = 0;
        const std::vector<int16_t> fed = feed_all(file, packets);
        EXPECT_GT(fed.size(), 0u);
        EXPECT_TRUE(fed == whole.pcm) << fed.size() << " vs " << whole.pcm.size();
        if (c.packet_size > 0) {
            EXPECT_GT(packets, whole.superframes); // the split really happened
        }
    }
}

TEST(WmaFeed, DecoderCreationLog) {
    KORVEL_TEST_DATA_FILE(path, "wma/silence-48k-64k.wma");
    OpenWma wma(path);
    ASSERT_TRUE(wma.ok);
    std::vector<std::string> log;
    auto decoder = create_wma_decoder(wma.reader, [&](const std::string& s) { log.push_back(s); });
    ASSERT_TRUE(decoder->ok);
    const std::vector<std::string> expected = {
        "+++ new WMADEC_class1 ",
        "+++",
        "version=2",
        "codec_id=353",
        "sample_rate=48000",
        "nb_channels=2",
        "bit_rate=64008",
        "use_exp_vlc=1",
        "use_variable_block_len=4",
        "use_nb_block_sizes=5",
        "use_bit_reservoir=2",
        "use_noise_coding=0",
        "bps_c=1.0668",
        "rt_code_coef_vlc0=1",
        "rt_code_coef_vlc1=1",
        "coef_vlc_table=1",
        "---",
    };
    EXPECT_EQ(log, expected);
}

TEST(WmaFeed, BrokenDataHeaderGivesNothing) {
    KORVEL_TEST_DATA_FILE(path, "wma/silence-48k-64k.wma");
    OpenWma wma(path);
    ASSERT_TRUE(wma.ok);
    // Stand one byte past the Data Object: its GUID no longer matches.
    const ByteSource read = wma.source(1);
    std::vector<std::string> log;
    const LogSink to_log = [&](const std::string& s) { log.push_back(s); };
    auto decoder = create_wma_decoder(wma.reader, to_log);
    log.clear();
    std::vector<uint8_t> input(INPUT_BUFFER_SIZE);
    WmaFeed feed(input.data());
    feed.start_track();
    std::vector<uint8_t> dest(PLAYBACK_BUFFER_SIZE);
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(feed.FeedWmaPackets(read, wma.reader, *decoder, dest.data(), PLAYBACK_BUFFER_SIZE,
                                      to_log),
                  0);
    }
    EXPECT_EQ(feed.nWmaPacketsTotal, 0);
    EXPECT_TRUE(log.empty());
}

// A file cut inside a packet, after the feed has refilled its input buffer (whose bytes beyond
// the end then still hold earlier packets): the track ends with the last whole packet.
TEST(WmaFeed, CutFileEndsWithItsLastWholePacket) {
    const test::TempDir temp;
    const std::string dir = temp.path().string();
    fixtures::WmaFixtureOptions o;
    o.sample_rate = 48000;
    o.bit_rate = 192000;
    o.seconds = 1.0;
    o.tones_hz = {300.0, 2500.0};
    const fixtures::WmaFixture fx = fixtures::make_wma_fixture(o, dir);
    ASSERT_TRUE(fx.ok) << fx.error;
    std::vector<uint8_t> original;
    ASSERT_TRUE(fixtures::read_file(fx.wma_path, original));
    std::vector<uint8_t> file;
    std::string repack_error;
    ASSERT_TRUE(fixtures::asf_repack_split(original, 700, file, repack_error)) << repack_error;
    TASF_READ reader;
    int error = 0;
    int data_offset = 0;
    ASSERT_TRUE(
        reader.check_GUID_header(file.data(), static_cast<int>(file.size()), error, data_offset));
    ASSERT_EQ(reader.min_data_packet_size, 700u);
    int consumed = 0;
    ASSERT_TRUE(reader.check_DATA_header(
        file.data() + data_offset, static_cast<int>(file.size()) - data_offset, error, consumed));
    const int whole = static_cast<int>(reader.total_data_packet) - 3;
    ASSERT_GT(whole * 700, INPUT_BUFFER_SIZE); // the buffer was refilled
    file.resize(static_cast<size_t>(data_offset + 50 + whole * 700 + 350));

    auto decoder = create_wma_decoder(reader, [](const std::string&) {});
    ASSERT_TRUE(decoder->ok);
    std::vector<uint8_t> input(INPUT_BUFFER_SIZE);
    WmaFeed feed(input.data());
    feed.start_track();
    const ByteSource read =
        SpanSource(std::span<const uint8_t>(file).subspan(static_cast<size_t>(data_offset)));
    std::vector<uint8_t> dest(PLAYBACK_BUFFER_SIZE);
    int calls = 0;
    while (feed.FeedWmaPackets(read, reader, *decoder, dest.data(), PLAYBACK_BUFFER_SIZE,
                               [](const std::string&) {}) > 0) {
        ASSERT_LT(++calls, 10);
    }
    EXPECT_TRUE(feed.bWmaTrackEnded);
    EXPECT_EQ(feed.nWmaPacketsDone, whole);
}

// A file whose header claims far more data packets than it holds (found by fuzz_wmadec, whose
// first byte 0xFF plays the rest as a file). Its packets end with its bytes: the first call
// parses those that are there and ends the track, and later calls neither read nor parse.
TEST(WmaFeed, TrackEndsWithTheFileWhateverPacketCountItClaims) {
    std::vector<uint8_t> input_file;
    ASSERT_TRUE(fixtures::read_file(
        KORVEL_SOURCE_DIR "/fuzz/corpus/fuzz_wmadec/regress-packet-count-past-end", input_file));
    ASSERT_EQ(input_file.front(), 0xFF);
    const std::vector<uint8_t> file(input_file.begin() + 1, input_file.end());
    TASF_READ reader;
    int error = 0;
    int data_offset = 0;
    ASSERT_TRUE(
        reader.check_GUID_header(file.data(), static_cast<int>(file.size()), error, data_offset));
    auto decoder = create_wma_decoder(reader, [](const std::string&) {});
    ASSERT_TRUE(decoder->ok);
    std::vector<uint8_t> input(INPUT_BUFFER_SIZE);
    WmaFeed feed(input.data());
    feed.start_track();
    const ByteSource span =
        SpanSource(std::span<const uint8_t>(file).subspan(static_cast<size_t>(data_offset)));
    int reads = 0;
    const ByteSource read = [&](uint8_t* b, int n) {
        ++reads;
        return span(b, n);
    };
    std::vector<uint8_t> dest(PLAYBACK_BUFFER_SIZE);
    feed.FeedWmaPackets(read, reader, *decoder, dest.data(), PLAYBACK_BUFFER_SIZE,
                        [](const std::string&) {});
    EXPECT_TRUE(feed.bWmaTrackEnded);
    EXPECT_GT(feed.nWmaPacketsTotal, 1000000);
    // Every packet parsed lies in the file's bytes after the Data Object's header.
    const int data_bytes = static_cast<int>(file.size()) - data_offset;
    EXPECT_LE(feed.nWmaPacketsDone,
              (data_bytes - 50) / static_cast<int>(reader.min_data_packet_size));
    const int packets = feed.nWmaPacketsDone;
    const int reads_first = reads;
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(feed.FeedWmaPackets(read, reader, *decoder, dest.data(), PLAYBACK_BUFFER_SIZE,
                                      [](const std::string&) {}),
                  0);
    }
    EXPECT_EQ(feed.nWmaPacketsDone, packets);
    EXPECT_EQ(reads, reads_first);
}

// The limit is the least of what the header allows: the play duration with its margin, without
// one the packets at the byte rate, and what the packets can hold at all.
TEST(WmaFeed, OutputLimitFollowsTheHeader) {
    KORVEL_TEST_DATA_FILE(path, "wma/silence-48k-64k.wma");
    // 48 kHz stereo, bit reservoir, 2048-sample frames, block_align 2731, 11 packets of 2762
    // bytes, 64008 bit/s, play duration 5.163 s.
    const auto limit = [&](auto&& change, std::string& basis) {
        OpenWma wma(path);
        EXPECT_TRUE(wma.ok);
        int error = 0;
        int consumed = 0;
        EXPECT_TRUE(wma.reader.check_DATA_header(
            wma.bytes.data() + wma.data_offset,
            static_cast<int>(wma.bytes.size()) - wma.data_offset, error, consumed));
        auto decoder = create_wma_decoder(wma.reader, [](const std::string&) {});
        EXPECT_TRUE(decoder->ok);
        change(wma.reader);
        return wma_output_limit(wma.reader, *decoder, &basis);
    };
    const auto frames = [](double seconds) { return static_cast<int64_t>(seconds * 48000) * 4; };
    // Packets x (pieces per packet) x 15 frames x 2048 samples x 4 bytes.
    const int64_t packets_hold = static_cast<int64_t>(11 * (2762 / 2731.0 + 63) * 15 * 2048) * 4;
    std::string basis;

    EXPECT_EQ(limit([](TASF_READ&) {}, basis), frames(5.163 * 1.25 + 5));
    EXPECT_EQ(basis, "its play duration of 5.2 s and a margin");

    const std::string by_rate = "its packets at its byte rate, as it states no play duration";
    const int64_t at_rate = frames(11 * 2762 / 8001.0 * 2 + 5);
    EXPECT_EQ(limit([](TASF_READ& r) { r.play_duration = 0; }, basis), at_rate);
    EXPECT_EQ(basis, by_rate);
    // The broadcast flag marks the durations invalid.
    EXPECT_EQ(limit([](TASF_READ& r) { r.file_flags |= 1; }, basis), at_rate);
    EXPECT_EQ(basis, by_rate);

    const std::string held = "what its packets can hold";
    EXPECT_EQ(limit(
                  [](TASF_READ& r) {
                      r.play_duration = 0;
                      r.bit_rate = 0;
                  },
                  basis),
              packets_hold);
    EXPECT_EQ(basis, held);
    // A duration far beyond what the packets hold.
    EXPECT_EQ(limit([](TASF_READ& r) { r.play_duration = uint64_t{1} << 60; }, basis),
              packets_hold);
    EXPECT_EQ(basis, held);
    // block_align 0 hands out whole objects: at most one per payload.
    EXPECT_EQ(limit(
                  [](TASF_READ& r) {
                      r.play_duration = 0;
                      r.bit_rate = 0;
                      r.block_align = 0;
                  },
                  basis),
              int64_t{11} * 63 * 15 * 2048 * 4);
    // No packets: nothing.
    EXPECT_EQ(limit([](TASF_READ& r) { r.total_data_packet = 0; }, basis), 0);
}

// What the feed gives for a file in calls of PLAYBACK_BUFFER_SIZE bytes, with the log.
struct Fed {
    std::vector<int16_t> pcm;
    std::vector<std::string> log;
    int64_t limit = 0;
    int packets_done = 0;
    int packets_total = 0;
    int calls = 0;
};

Fed feed_logged(const std::vector<uint8_t>& file) {
    Fed fed;
    TASF_READ reader;
    int error = 0;
    int data_offset = 0;
    if (!reader.check_GUID_header(file.data(), static_cast<int>(file.size()), error, data_offset)) {
        ADD_FAILURE() << "header error " << error;
        return fed;
    }
    auto decoder = create_wma_decoder(reader, [](const std::string&) {});
    if (!decoder->ok) {
        ADD_FAILURE() << "no decoder";
        return fed;
    }
    std::vector<uint8_t> input(INPUT_BUFFER_SIZE);
    WmaFeed feed(input.data());
    feed.start_track();
    const ByteSource read =
        SpanSource(std::span<const uint8_t>(file).subspan(static_cast<size_t>(data_offset)));
    const LogSink to_log = [&](const std::string& s) { fed.log.push_back(s); };
    std::vector<uint8_t> dest(PLAYBACK_BUFFER_SIZE);
    int n = 0;
    while ((n = feed.FeedWmaPackets(read, reader, *decoder, dest.data(), PLAYBACK_BUFFER_SIZE,
                                    to_log)) > 0) {
        const auto* samples = reinterpret_cast<const int16_t*>(dest.data());
        fed.pcm.insert(fed.pcm.end(), samples, samples + n / 2);
        ++fed.calls;
    }
    // A track that has ended stays ended.
    EXPECT_EQ(
        feed.FeedWmaPackets(read, reader, *decoder, dest.data(), PLAYBACK_BUFFER_SIZE, to_log), 0);
    fed.limit = feed.nWmaOutputLimit;
    EXPECT_EQ(fed.limit, wma_output_limit(reader, *decoder));
    fed.packets_done = feed.nWmaPacketsDone;
    fed.packets_total = feed.nWmaPacketsTotal;
    return fed;
}

int lines_starting(const std::vector<std::string>& log, const std::string& start) {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& s) {
        return s.compare(0, start.size(), start) == 0;
    }));
}

const std::string kLimitLine = "wma: the decoded audio passes the ";

// A block_align patched in the header (a tester's find: 1 made a 346 KB, 20-s file decode to
// 2.62 GB, and 1 to 8 made 48 to 394 MB of a 55 KB file) cuts the stream into superframes of a
// few bytes, each of which decoded as whole frames. The track's audio now ends at what the
// header's play duration allows (without one, its packets at its byte rate), with one line in
// the log; the true value plays as before.
TEST(WmaFeed, DamagedBlockAlignEndsAtThePlayDuration) {
    enum Outcome {
        Unchanged,   // the file's own block_align: the samples of the unpatched file
        EndsAtLimit, // audio up to the limit, one log line, packets left unplayed
        Less,        // audio short of the limit (the superframes are nearly whole): no line
        Nothing,     // every superframe is refused: no audio
    };
    struct Row {
        int block_align; // 0: the file's own
        Outcome outcome;
    };
    struct File {
        std::string name;
        std::string path;
        std::vector<Row> rows;
        bool no_duration = false; // play duration patched to 0: the byte rate bounds it
    };
    const std::string dir = fixtures::make_fixture_dir();
    fixtures::WmaFixtureOptions o;
    o.seconds = 5.0;
    o.tones_hz = {440.0, 1000.0};
    o.noise = 0.02;
    const fixtures::WmaFixture fx = fixtures::make_wma_fixture(o, dir);
    ASSERT_TRUE(fx.ok) << fx.error;
    std::vector<File> files = {
        // ffmpeg's wmav2, no bit reservoir: one frame per 743-byte superframe.
        {"ffmpeg wmav2 44.1 kHz 128 kbit/s",
         fx.ffmpeg_path,
         {{1, EndsAtLimit},
          {2, EndsAtLimit},
          {3, EndsAtLimit},
          {8, EndsAtLimit},
          {64, EndsAtLimit},
          {742, Less},
          {0, Unchanged}}},
        {"ffmpeg wmav2 without a play duration",
         fx.ffmpeg_path,
         {{1, EndsAtLimit}, {8, EndsAtLimit}, {0, Unchanged}},
         true},
    };
    const std::string quiet = test::TestDataFile("wma/quiet-44k-128k.wma");
    const std::string silence = test::TestDataFile("wma/silence-48k-64k.wma");
    if (test::TestDataRequired()) {
        EXPECT_FALSE(quiet.empty() || silence.empty()) << "test data missing";
    }
    if (!quiet.empty()) {
        // A real encoder's, bit reservoir: up to 8 frames per 5945-byte superframe.
        files.push_back({"quiet-44k-128k",
                         quiet,
                         {{1, Nothing},
                          {2, Nothing},
                          {3, EndsAtLimit},
                          {8, EndsAtLimit},
                          {64, Less},
                          {0, Unchanged}}});
    }
    if (!silence.empty()) {
        files.push_back({"silence-48k-64k",
                         silence,
                         {{1, Nothing},
                          {2, Nothing},
                          {3, EndsAtLimit},
                          {8, EndsAtLimit},
                          {64, EndsAtLimit},
                          {0, Unchanged}}});
    }
    for (const File& f : files) {
        std::vector<uint8_t> original;
        ASSERT_TRUE(fixtures::read_file(f.path, original));
        if (f.no_duration) {
            ASSERT_TRUE(fixtures::asf_set_play_duration(original, 0));
        }
        const Fed unpatched = feed_logged(original);
        ASSERT_GT(unpatched.pcm.size(), 0u);
        for (const Row& row : f.rows) {
            SCOPED_TRACE(f.name + ", block_align " + std::to_string(row.block_align));
            std::vector<uint8_t> file = original;
            if (row.block_align > 0) {
                ASSERT_TRUE(fixtures::asf_set_block_align(file, uint16_t(row.block_align)));
            }
            TASF_READ reader;
            int error = 0;
            int data_offset = 0;
            ASSERT_TRUE(reader.check_GUID_header(file.data(), static_cast<int>(file.size()), error,
                                                 data_offset));
            const double per_second = reader.sample_rate * reader.nb_channels * 2.0;
            int consumed = 0;
            ASSERT_TRUE(reader.check_DATA_header(file.data() + data_offset,
                                                 static_cast<int>(file.size()) - data_offset, error,
                                                 consumed));
            // The header's duration with its margin, else its packets at its byte rate, twice.
            const double allowed = reader.play_duration > 0
                                       ? reader.play_duration * 1e-7 * 1.25 + 5.0
                                       : double(reader.total_data_packet) *
                                                 reader.max_data_packet_size /
                                                 (reader.bit_rate / 8.0) * 2 +
                                             5.0;
            ASSERT_EQ(reader.play_duration == 0, f.no_duration);
            const Fed fed = feed_logged(file);
            const int64_t bytes = static_cast<int64_t>(fed.pcm.size()) * 2;
            EXPECT_LE(fed.limit, static_cast<int64_t>(allowed * per_second));
            EXPECT_LE(bytes, fed.limit);
            const int lines = lines_starting(fed.log, kLimitLine);
            switch (row.outcome) {
            case Unchanged:
                EXPECT_TRUE(fed.pcm == unpatched.pcm);
                EXPECT_EQ(lines, 0);
                EXPECT_EQ(fed.packets_done, fed.packets_total);
                break;
            case EndsAtLimit:
                EXPECT_EQ(bytes, fed.limit);
                ASSERT_EQ(lines, 1);
                EXPECT_EQ(fed.log.back().substr(fed.log.back().size() - 19), "the track ends here");
                EXPECT_LT(fed.packets_done, fed.packets_total);
                break;
            case Less:
                EXPECT_GT(bytes, 0);
                EXPECT_LT(bytes, fed.limit);
                EXPECT_EQ(lines, 0);
                break;
            case Nothing:
                EXPECT_EQ(bytes, 0);
                EXPECT_EQ(lines, 0);
                break;
            }
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace korvel
