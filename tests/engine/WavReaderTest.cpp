#include "engine/WavReader.h"

#include "support/WavBytes.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using test::WavBytes;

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
    WavReader reader(SpanSource(bytes), [&p](const std::string& l) { p.log.push_back(l); });
    p.format = reader.ReadFormat(p.wfx);
    if (p.format == WavResult::Ok) {
        p.data = reader.ReadDataHeader(p.chunk);
        p.firstSample = reader.Position();
    }
    return p;
}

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
    EXPECT_EQ(p.chunk.start, 44);
    EXPECT_EQ(p.firstSample, 44);
    const std::vector<std::string> expected = {
        "RIFF", "0", "WAVE", "+sub chanck 1", "fmt ", "16", "+sub chanck 2", "data", "100"};
    EXPECT_EQ(p.log, expected);
}

TEST(WavReader, ShortFmtChunkOverwritesOnlyItsBytes) {
    WavBytes w;
    w.Id("RIFF").U32(0).Id("WAVE").Id("fmt ").U32(8).U16(1).U16(1).U32(22050).Data({1, 2});
    Parsed p;
    p.wfx.nBlockAlign = 77;
    p.wfx.cbSize = 5;
    WavReader reader(SpanSource(w.bytes), [](const std::string&) {});
    ASSERT_EQ(reader.ReadFormat(p.wfx), WavResult::Ok);
    EXPECT_EQ(p.wfx.nChannels, 1);
    EXPECT_EQ(p.wfx.nSamplesPerSec, 22050u);
    EXPECT_EQ(p.wfx.nBlockAlign, 77);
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
    EXPECT_TRUE(Logged(p, "error:head is not 'data' "));
    EXPECT_TRUE(Logged(p, " find <data>"));
    EXPECT_EQ(p.chunk.size, 4u);
    EXPECT_EQ(p.chunk.start, int64_t(list.bytes.size()) - 4);

    // The eight bytes after the fact value are the data header whatever their id.
    WavBytes fact;
    fact.Header(1, 8000, 16).Id("fact").U32(4).U32(1234).Id("junk").U32(2).Raw({5, 6});
    p = Parse(fact.bytes);
    ASSERT_EQ(p.data, WavResult::Ok);
    EXPECT_TRUE(Logged(p, "warning: fact chanck has"));
    EXPECT_EQ(p.chunk.size, 2u);
    EXPECT_EQ(p.chunk.start, int64_t(fact.bytes.size()) - 2);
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

std::vector<uint8_t> Without(std::vector<uint8_t> v, size_t keep) {
    v.resize(std::min(keep, v.size()));
    return v;
}

TEST(WavReader, MalformedFilesFailCleanly) {
    WavBytes good;
    good.Header(2, 44100, 16).Data(std::vector<uint8_t>(16, 1));
    WavBytes bigFmt;
    bigFmt.Id("RIFF").U32(0).Id("WAVE").Id("fmt ").U32(19).Raw(std::vector<uint8_t>(19, 0));
    WavBytes hugeFmt;
    hugeFmt.Id("RIFF").U32(0).Id("WAVE").Id("fmt ").U32(0xFFFFFFF0u);
    WavBytes noFmt;
    noFmt.Id("RIFF").U32(0).Id("WAVE").Raw(std::vector<uint8_t>(40000, 'x'));
    WavBytes noData;
    noData.Header(2, 44100, 16).Id("LIST").U32(40000).Raw(std::vector<uint8_t>(40000, 'd'));
    WavBytes dataAtEnd;
    dataAtEnd.Header(2, 44100, 16).Id("LIST").U32(2).Raw({'d', 'a', 't'});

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

} // namespace
} // namespace korvel
