/*
 * Builds WAV files byte by byte in memory and checks what WavReader makes of them: the format, the
 * place and size of the data, the result codes and the log lines. Parse calls ReadFormat and then
 * ReadDataHeader and gathers the outcome in a Parsed record for the tests to compare. Tests that
 * need a format record filled beforehand, or an input size told to the reader, call it directly.
 * Inputs of several GiB are either only stated as a number or produced as zeros on the fly, so no
 * test holds them in memory.
 */
#include "engine/WavReader.h"

#include "support/WavBytes.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>

namespace korvel {
namespace {

using test::WavBytes;

// When ReadFormat fails, the data header is never read: data keeps its initial Ok, and firstSample
// stays at -1.
struct Parsed {
    WavResult format = WavResult::Ok;
    WavResult data = WavResult::Ok;
    WaveFormatEx wfx;
    WavData chunk;
    std::vector<std::string> log;
    int64_t firstSample = -1;
};

Parsed Parse(const std::vector<uint8_t>& bytes) {
    Parsed p;
    // The callback writes into p, which outlives the reader: both are locals and the reader is
    // destroyed first.
    WavReader reader(SpanSource(bytes), [&p](const std::string& l) { p.log.push_back(l); });
    p.format = reader.ReadFormat(p.wfx);
    if (p.format == WavResult::Ok) {
        p.data = reader.ReadDataHeader(p.chunk);
        p.firstSample = reader.Position();
    }
    return p;
}

// Compares whole lines, so a trailing space in a log text counts.
bool Logged(const Parsed& p, const std::string& line) {
    return std::find(p.log.begin(), p.log.end(), line) != p.log.end();
}

TEST(WavReader, PlainPcmFileLogsTheHeaderAndStopsAtTheFirstSample) {
    WavBytes w;
    w.Header(2, 48000, 16).Data(std::vector<uint8_t>(100, 7));
    Parsed p = Parse(w.bytes);
    ASSERT_EQ(p.format, WavResult::Ok);
    ASSERT_EQ(p.data, WavResult::Ok);
    EXPECT_EQ(p.wfx.nSamplesPerSec, 48000u);
    EXPECT_EQ(p.wfx.nChannels, 2);
    EXPECT_EQ(p.wfx.nBlockAlign, 4);
    EXPECT_EQ(p.chunk.size, 100u);
    // 12 bytes of RIFF header, 8 + 16 of fmt chunk and 8 of data chunk header make 44.
    EXPECT_EQ(p.chunk.start, 44);
    EXPECT_EQ(p.firstSample, 44);
    const std::vector<std::string> expected = {
        "RIFF", "0", "WAVE", "+sub chanck 1", "fmt ", "16", "+sub chanck 2", "data", "100"};
    // Comparing the whole log pins the order of its lines and shows that a plain file draws no
    // warning.
    EXPECT_EQ(p.log, expected);
}

TEST(WavReader, ShortFmtChunkOverwritesOnlyItsBytes) {
    WavBytes w;
    // Eight bytes of fmt hold only the tag, the channels and the sample rate. ReadFormat must
    // leave the later fields as the caller passed them in, so the record is input as well as
    // output.
    w.Id("RIFF").U32(0).Id("WAVE").Id("fmt ").U32(8).U16(1).U16(1).U32(22050).Data({1, 2});
    // The earlier record's block align and byte rate fit the new mono 16-bit 22050 Hz fields.
    Parsed p;
    p.wfx.nAvgBytesPerSec = 44100;
    p.wfx.nBlockAlign = 2;
    p.wfx.cbSize = 5;
    WavReader reader(SpanSource(w.bytes), [](const std::string&) {});
    ASSERT_EQ(reader.ReadFormat(p.wfx), WavResult::Ok);
    EXPECT_EQ(p.wfx.nChannels, 1);
    EXPECT_EQ(p.wfx.nSamplesPerSec, 22050u);
    EXPECT_EQ(p.wfx.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(p.wfx.nBlockAlign, 2);
    EXPECT_EQ(p.wfx.cbSize, 5);
}

TEST(WavReader, EighteenByteFmtIsAcceptedWithAWarning) {
    WavBytes w;
    w.Id("RIFF")
        .U32(0)
        .Id("WAVE")
        .Id("fmt ")
        .U32(18)
        .U16(1)
        .U16(2)
        .U32(44100)
        .U32(176400)
        .U16(4)
        .U16(16)
        .U16(9)
        .Data({0, 0, 0, 0});
    Parsed p = Parse(w.bytes);
    ASSERT_EQ(p.data, WavResult::Ok);
    EXPECT_TRUE(Logged(p, "Warning: sub chank size is 18 "));
    // The two bytes beyond the usual 16 are the extension size, here 9, and they move the samples
    // from 44 to 46.
    EXPECT_EQ(p.wfx.cbSize, 9);
    EXPECT_EQ(p.chunk.start, 46);
}

TEST(WavReader, ChunksBeforeTheDataAreSearchedThrough) {
    WavBytes list;
    list.Header(2, 44100, 16)
        .Id("LIST")
        .U32(6)
        .Raw({'I', 'N', 'F', 'O', 'x', 'y'})
        .Data({9, 9, 9, 9});
    Parsed p = Parse(list.bytes);
    ASSERT_EQ(p.data, WavResult::Ok);
    // The last \"4\" is the size of the data chunk found by the search, logged after the LIST
    // chunk's own id and size.
    const std::vector<std::string> tail = {
        "+sub chanck 2", "LIST", "6", "error:head is not 'data' ", " find <data>", "4"};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), p.log.end() - std::ptrdiff_t(tail.size())))
        << "the log of a LIST chunk before the data is as it always was";
    EXPECT_EQ(p.chunk.size, 4u);
    EXPECT_EQ(p.chunk.start, int64_t(list.bytes.size()) - 4);
}

// Whatever stands between fmt and data, as other programs write it: ffmpeg's fact and LIST
// chunks, Broadcast WAV's bext, JUNK and PAD  padding, an id3  tag, cue points, ids of no one
// we know, odd sizes with their pad byte, and chunks that hold the text "data" themselves.
TEST(WavReader, TheChunksBeforeTheDataAreWalkedToIt) {
    struct Chunk {
        const char* id;
        std::vector<uint8_t> body;
    };
    // The text \"data\" followed by 1, 0, 0, 0 looks like the header of a one-byte data chunk. A
    // byte-by-byte search would stop inside this body; only stepping over the chunk by its size
    // reaches the real data.
    const std::vector<uint8_t> text = {'I', 'N', 'F', 'O', 'd', 'a', 't', 'a', 1, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<Chunk> chunks;
    } cases[] = {
        {"ffmpeg: fact and LIST", {{"fact", {0, 1, 0, 0}}, {"LIST", text}}},
        {"a long fact", {{"fact", {0, 1, 0, 0, 7, 7, 7, 7}}, {"JUNK", {0, 0}}}},
        {"bext of odd size", {{"bext", std::vector<uint8_t>(603, 'b')}}},
        {"JUNK, PAD  and cue ", {{"JUNK", {0, 0, 0}}, {"PAD ", {0, 0, 0, 0}}, {"cue ", {0, 0}}}},
        {"id3  and an unknown id", {{"id3 ", text}, {"xyz1", {1}}}},
    };
    const std::vector<uint8_t> samples = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavBytes w;
        w.Header(2, 44100, 16);
        for (const Chunk& chunk : c.chunks) {
            // The size field states the body without its pad byte: for the bext chunk it says 603,
            // while the next id stands 604 bytes further on.
            w.Id(chunk.id).U32(uint32_t(chunk.body.size())).Raw(chunk.body);
            if (chunk.body.size() % 2 == 1) {
                w.Raw({0});
            }
        }
        w.Data(samples).Id("LIST").U32(4).Raw({'I', 'N', 'F', 'O'});
        const Parsed p = Parse(w.bytes);
        ASSERT_EQ(p.data, WavResult::Ok);
        EXPECT_EQ(p.chunk.size, samples.size());
        // The LIST chunk after the samples takes 12 bytes, 4 each for id, size and body, so the
        // samples start 12 + 8 bytes before the end.
        EXPECT_EQ(p.chunk.start, int64_t(w.bytes.size()) - 12 - int64_t(samples.size()));
        EXPECT_EQ(Logged(p, "warning: fact chanck has"), std::string(c.chunks[0].id) == "fact");
    }
    // Past what is no chunk, the data is searched for byte by byte; without it nothing plays.
    WavBytes garbage;
    // Taken as a chunk header, the four 9s would state a size of over 150 million bytes, so
    // stepping by that size could never arrive at the data chunk.
    garbage.Header(1, 8000, 16).Raw({0x01, 0x02, 0x03, 0x04, 9, 9, 9, 9, 7, 7}).Data({5, 6});
    Parsed p = Parse(garbage.bytes);
    ASSERT_EQ(p.data, WavResult::Ok);
    EXPECT_EQ(p.chunk.size, 2u);
    WavBytes none;
    none.Header(1, 8000, 16).Id("fact").U32(4).U32(1234).Id("junk").U32(2).Raw({5, 6});
    EXPECT_EQ(Parse(none.bytes).data, WavResult::NoData);
}

// Files past 4 GiB: an RF64 file's sizes stand in its ds64 chunk, and a plain RIFF file whose
// 32-bit data size wrapped holds that size plus whole multiples of 4 GiB. Either plays what the
// input holds; the bytes beyond a small RF64 data chunk are not audio.
TEST(WavReader, SizesPast4GiBComeFromTheDs64ChunkOrTheInput) {
    const auto rf64 = [](uint64_t dataSize, uint32_t statedSize) {
        WavBytes w;
        w.Id("RF64").U32(UINT32_MAX).Id("WAVE").Id("ds64").U32(28);
        // The ds64 body is three 64-bit numbers, low half first: the RIFF size, the data size and
        // the count of 4-byte frames. With the 32-bit zero after them, an empty table's length,
        // they fill the 28 bytes stated.
        for (uint64_t v : {dataSize + 36, dataSize, dataSize / 4}) {
            w.U32(uint32_t(v)).U32(uint32_t(v >> 32));
        }
        w.U32(0);
        WavBytes format;
        format.Header(2, 44100, 16);
        // Skips the 12 bytes of RIFF, size and WAVE to take over the fmt chunk alone.
        w.Raw({format.bytes.begin() + 12, format.bytes.end()});
        return w.Id("data").U32(statedSize).Raw({1, 2, 3, 4, 5, 6, 7, 8});
    };
    const int64_t big = (int64_t(6) << 30) + 8;
    struct Case {
        const char* what;
        WavBytes file;
        int64_t inputSize; // as the file system would tell it
        int64_t outputSize;
    } cases[] = {
        {"RF64 of 6 GiB", rf64(uint64_t(6) << 30, UINT32_MAX), 0, int64_t(6) << 30},
        {"RF64 of 4 bytes with more after them", rf64(4, UINT32_MAX), 0, 4},
        {"RIFF of 6 GiB, its size wrapped", WavBytes().Header(2, 44100, 16).Data({}), 0,
         int64_t(6) << 30},
        {"RIFF of 8 bytes", WavBytes().Header(2, 44100, 16).Data({1, 2, 3, 4, 5, 6, 7, 8}), 0, 8},
    };
    // Without its 8 sample bytes the file ends where the data starts; adding big puts 6 GiB + 8
    // bytes there. The ds64 chunk states 6 GiB, so the last 8 bytes must not count.
    cases[0].inputSize = int64_t(cases[0].file.bytes.size()) - 8 + big;
    cases[1].inputSize = int64_t(cases[1].file.bytes.size());
    // 2 GiB of data stated where 6 GiB and 2 GiB are there: the size wrapped once.
    cases[2].file.bytes.resize(cases[2].file.bytes.size() - 4);
    // The empty data chunk's size field was its last four bytes; it now states 2 GiB. With 6 GiB
    // told to be there, one wrap of 4 GiB explains the difference: 2 + 4 = 6.
    cases[2].file.U32(uint32_t(2) << 30);
    cases[2].inputSize = int64_t(cases[2].file.bytes.size()) + (int64_t(6) << 30);
    cases[3].inputSize = int64_t(cases[3].file.bytes.size());
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> log;
        WavReader reader(SpanSource(c.file.bytes),
                         [&log](const std::string& l) { log.push_back(l); });
        WaveFormatEx wfx;
        ASSERT_EQ(reader.ReadFormat(wfx), WavResult::Ok);
        EXPECT_EQ(wfx.nSamplesPerSec, 44100u);
        WavData data;
        // Only the stated input size is large. The sizes are worked out from the headers, and no
        // samples are read here.
        ASSERT_EQ(reader.ReadDataHeader(data, c.inputSize), WavResult::Ok);
        EXPECT_EQ(reader.OutputSize(), c.outputSize);
        // The ds64 chunk stands before fmt in an RF64 file, and must not be reported as a
        // misplaced chunk.
        EXPECT_EQ(std::count(log.begin(), log.end(), "-error:head is not fmt"), 0);
    }
}

TEST(WavReader, FmtIsSearchedForWhenTheFirstChunkIsSomethingElse) {
    WavBytes w;
    w.Id("RIFF")
        .U32(0)
        .Id("WAVE")
        .Id("JUNK")
        .U32(3)
        .Raw({1, 2, 3})
        .Id("fmt ")
        .U32(16)
        .U16(1)
        .U16(2)
        .U32(32000)
        .U32(128000)
        .U16(4)
        .U16(16)
        .Data({1, 1, 1, 1});
    // The 3 bytes of JUNK have no pad byte after them, so fmt starts at an odd offset, where
    // stepping over a padded chunk would miss it.
    Parsed p = Parse(w.bytes);
    ASSERT_EQ(p.data, WavResult::Ok);
    EXPECT_TRUE(Logged(p, "-error:head is not fmt"));
    EXPECT_TRUE(Logged(p, " find <fmt >"));
    EXPECT_EQ(p.wfx.nSamplesPerSec, 32000u);
}

struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    WavResult format;
    WavResult data;
};

// Returns the first `keep` bytes, or the whole input when it is shorter.
std::vector<uint8_t> Without(std::vector<uint8_t> v, size_t keep) {
    v.resize(std::min(keep, v.size()));
    return v;
}

TEST(WavReader, MalformedFilesFailCleanly) {
    WavBytes good;
    good.Header(2, 44100, 16).Data(std::vector<uint8_t>(16, 1));
    WavBytes bigFmt;
    // One byte above the 18 allowed for this tag. All 19 bytes are present, so the refusal comes
    // from the size and not from a short input.
    bigFmt.Id("RIFF").U32(0).Id("WAVE").Id("fmt ").U32(19).U16(1).Raw(std::vector<uint8_t>(17, 0));
    WavBytes hugeFmt;
    // The file ends right after this size, yet FmtTooBig is expected rather than Truncated: the
    // size has to be judged before the body is read.
    hugeFmt.Id("RIFF").U32(0).Id("WAVE").Id("fmt ").U32(0xFFFFFFF0u);
    WavBytes noFmt;
    noFmt.Id("RIFF").U32(0).Id("WAVE").Raw(std::vector<uint8_t>(40000, 'x'));
    WavBytes noData;
    noData.Header(2, 44100, 16).Id("LIST").U32(40000).Raw(std::vector<uint8_t>(40000, 'd'));
    WavBytes dataAtEnd;
    // The input ends on the first three letters of \"data\", so the search runs out in the middle
    // of a possible match.
    dataAtEnd.Header(2, 44100, 16).Id("LIST").U32(2).Raw({'d', 'a', 't'});

    // The lengths kept from the good file each cut one field of the 44-byte header: 6 falls in the
    // RIFF size, 13 leaves one letter of the fmt id, 18 half of the fmt size, 30 ten bytes of the
    // fmt body, 38 half of the data id and 42 half of the data size.
    const std::vector<BadCase> cases = {
        {"empty", {}, WavResult::Truncated, WavResult::Ok},
        {"riff only", Without(good.bytes, 6), WavResult::Truncated, WavResult::Ok},
        {"no fmt id", Without(good.bytes, 13), WavResult::NoFmt, WavResult::Ok},
        {"fmt size cut", Without(good.bytes, 18), WavResult::Truncated, WavResult::Ok},
        {"fmt body cut", Without(good.bytes, 30), WavResult::Truncated, WavResult::Ok},
        {"fmt above 18", bigFmt.bytes, WavResult::FmtTooBig, WavResult::Ok},
        {"fmt size huge", hugeFmt.bytes, WavResult::FmtTooBig, WavResult::Ok},
        {"no fmt in 32768", noFmt.bytes, WavResult::NoFmt, WavResult::Ok},
        {"data id cut", Without(good.bytes, 38), WavResult::Ok, WavResult::Truncated},
        {"data size cut", Without(good.bytes, 42), WavResult::Ok, WavResult::Truncated},
        {"no data in 32768", noData.bytes, WavResult::Ok, WavResult::NoData},
        {"file ends in search", dataAtEnd.bytes, WavResult::Ok, WavResult::NoData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = Parse(c.bytes);
        EXPECT_EQ(p.format, c.format);
        EXPECT_EQ(p.data, c.data);
        if (c.format == WavResult::NoFmt) {
            EXPECT_TRUE(Logged(p, "-error:head is not fmt"));
        }
    }
}

// A WAVE_FORMAT_EXTENSIBLE fmt chunk (40 bytes) for a sub-format GUID.
WavBytes Extensible(uint16_t channels, uint16_t bits, const std::vector<uint8_t>& guid) {
    // Stereo at 24 bits gives 6 bytes a frame. One channel of 4 bits gives 0 by integer division;
    // that case is refused for its coding.
    const uint16_t align = uint16_t(channels * bits / 8);
    WavBytes w;
    w.Id("RIFF").U32(0).Id("WAVE").Id("fmt ").U32(40).U16(0xFFFE).U16(channels).U32(44100);
    // The extension size of 22 covers the valid bits (2), the channel mask (4) and the GUID (16);
    // with the 18 bytes up to and including that size field, this makes the 40 stated.
    w.U32(44100u * align).U16(align).U16(bits).U16(22).U16(bits).U32(3).Raw(guid);
    return w;
}

// The coding's tag goes into the first byte, and the other 15 are the same for every tag. The
// reader must compare those too, since a GUID that differs only in its last byte is refused below.
std::vector<uint8_t> Guid(uint8_t tag) {
    return {tag, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
}

TEST(WavReader, CodingsAndWidthsItCannotReadAreRefusedByName) {
    struct Case {
        const char* name;
        WavBytes file;
        WavResult result;
        const char* message;
    };
    WavBytes pcm40;
    pcm40.Header(1, 8000, 40);
    WavBytes float16;
    float16.Header(2, 8000, 16);
    // Offset 20 is the low byte of the format tag, after 12 bytes of RIFF header and 8 of chunk
    // header; offset 21 is the high byte.
    float16.bytes[20] = 3;
    WavBytes alaw16;
    alaw16.Header(1, 8000, 16);
    alaw16.bytes[20] = 6;
    WavBytes unknown;
    unknown.Header(1, 8000, 16);
    unknown.bytes[20] = 0x34;
    unknown.bytes[21] = 0x12;
    WavBytes shortExtensible;
    shortExtensible.Header(2, 44100, 16);
    shortExtensible.bytes[20] = 0xFE;
    shortExtensible.bytes[21] = 0xFF;
    std::vector<uint8_t> foreign = Guid(1);
    foreign[15] = 0x72;
    WavBytes cut = Extensible(2, 24, Guid(1));
    // Takes away the last three bytes of the GUID, leaving 37 of the 40 bytes stated.
    cut.bytes.resize(cut.bytes.size() - 3);

    const std::vector<Case> cases = {
        {"PCM of 40 bits", pcm40, WavResult::Unsupported,
         "WAV format is not supported: PCM of 40 bits"},
        {"float of 16 bits", float16, WavResult::Unsupported,
         "WAV format is not supported: float of 16 bits"},
        {"A-law of 16 bits", alaw16, WavResult::Unsupported,
         "WAV format is not supported: A-law of 16 bits"},
        {"unknown tag", unknown, WavResult::Unsupported,
         "WAV format is not supported: format tag 0x1234"},
        {"extensible tag in 16 bytes", shortExtensible, WavResult::Unsupported,
         "WAV format is not supported: WAVE_FORMAT_EXTENSIBLE (format tag 0xFFFE)"},
        {"extensible of a foreign GUID", Extensible(2, 16, foreign), WavResult::Unsupported,
         "WAV format is not supported: WAVE_FORMAT_EXTENSIBLE sub-format "
         "0100000000001000800000AA00389B72"},
        {"extensible of ADPCM", Extensible(1, 4, Guid(2)), WavResult::Unsupported,
         "WAV format is not supported: Microsoft ADPCM (format tag 0x0002)"},
        {"extensible cut short", cut, WavResult::Truncated, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavBytes w = c.file;
        // A data chunk added to the cut file would fill the missing GUID bytes with its own id,
        // and the file would no longer be short.
        if (c.result != WavResult::Truncated) {
            w.Data({1, 2, 3, 4});
        }
        const Parsed p = Parse(w.bytes);
        EXPECT_EQ(p.format, c.result);
        if (*c.message != 0) {
            EXPECT_TRUE(Logged(p, c.message)) << p.log.back();
        }
    }
    const Parsed ok = Parse(Extensible(2, 24, Guid(1)).Data({1, 2, 3, 4, 5, 6}).bytes);
    EXPECT_EQ(ok.format, WavResult::Ok);
    EXPECT_TRUE(Logged(ok, "WAVE_FORMAT_EXTENSIBLE sub-format=1"));
    EXPECT_FALSE(Logged(ok, "Warning: sub chank size is 18 "));
    EXPECT_EQ(ok.chunk.start, 12 + 8 + 40 + 8) << "the samples follow the 40-byte fmt chunk";
}

// A header followed by `size` bytes in all, zeros after the header, without holding them.
ByteSource Zeros(std::vector<uint8_t> header, int64_t size) {
    // The lambda carries its own read position, so successive calls continue where the last one
    // ended, and it returns 0 once `size` bytes are out. With a 44-byte header, a first call for
    // 100 bytes copies 44 and clears 56; for later calls the clamp gives 0 header bytes.
    return [header = std::move(header), size, at = int64_t(0)](uint8_t* out, int n) mutable {
        const int k = int(std::min<int64_t>(n, size - at));
        const int fromHeader = int(std::clamp<int64_t>(int64_t(header.size()) - at, 0, k));
        if (fromHeader > 0) {
            std::memcpy(out, header.data() + at, size_t(fromHeader));
        }
        std::memset(out + fromHeader, 0, size_t(k - fromHeader));
        at += k;
        return k;
    };
}

TEST(WavReader, DataIsCutToWhatTheInputHolds) {
    struct Case {
        const char* name;
        uint16_t channels, bits;
        uint32_t stated;                  // the data chunk's size in its header
        int64_t held;                     // bytes after the data chunk's header
        std::optional<int64_t> inputSize; // told to the reader
        int64_t output;
        bool warned;
    };
    constexpr int64_t GB3 = int64_t(3) << 30;
    // 16-bit data passes through, so its output is the bytes held, even the odd 10001. 8-bit data
    // doubles to 6 GiB. 24-bit stereo counts whole frames only: 6003 / 6 = 1000 frames, at 4 bytes
    // each 4000. In the last case the 12 bytes past the stated 1000 belong to another chunk, so
    // nothing is cut.
    const std::vector<Case> cases = {
        {"16-bit, 4 GB stated, 3 GB held", 2, 16, 0xFFFFFFFF, GB3, 44 + GB3, GB3, true},
        {"16-bit, 4 GB stated, length unknown", 2, 16, 0xFFFFFFFF, GB3, {}, 0xFFFFFFFF, false},
        {"8-bit, 4 GB stated, 3 GB held", 1, 8, 0xFFFFFFFF, GB3, 44 + GB3, 2 * GB3, true},
        {"16-bit, 4 GB stated, a part frame held", 2, 16, 0xFFFFFFFF, 10001, 44 + 10001, 10001,
         true},
        {"24-bit, 4 GB stated, a part frame held", 2, 24, 0xFFFFFFFF, 6003, 44 + 6003, 4000, true},
        {"16-bit, as stated, a chunk after it", 2, 16, 1000, 1012, 44 + 1012, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavBytes w;
        w.Header(c.channels, 44100, c.bits).Id("data").U32(c.stated);
        std::vector<std::string> log;
        WavReader reader(Zeros(w.bytes, 44 + c.held),
                         [&log](const std::string& l) { log.push_back(l); });
        WaveFormatEx wfx;
        WavData data;
        ASSERT_EQ(reader.ReadFormat(wfx), WavResult::Ok);
        ASSERT_EQ(reader.ReadDataHeader(data, c.inputSize), WavResult::Ok);
        // The chunk record keeps the size as the file states it; only OutputSize reflects the cut.
        EXPECT_EQ(data.size, c.stated);
        EXPECT_EQ(reader.OutputSize(), c.output);
        // rfind with position 0 tests for a prefix. Only the last line is looked at, so the
        // warning has to be the final thing logged.
        EXPECT_EQ(log.back().rfind("warning: the data chunk states ", 0) == 0, c.warned)
            << log.back();
        if (c.bits == 8 || !c.inputSize) {
            continue; // converted sample by sample is too slow here; an unknown length reads on
        }
        // Reading stops there, past the 2 GiB a signed 32-bit count holds.
        std::vector<uint8_t> buffer(size_t(1) << 24);
        int64_t total = 0;
        // A 3 GiB case takes 192 full fills of 16 MiB, and the sum needs 64 bits. In the last case
        // the source still has 12 bytes to give when reading must end.
        for (int n; (n = reader.ReadSamples(buffer.data(), int(buffer.size()))) > 0;) {
            total += n;
        }
        EXPECT_EQ(total, c.output);
    }
}

} // namespace
} // namespace korvel
