/*
 * Checks how an entry or a file is given its kind: by the start of its address, by its bytes, or
 * by bytes and name together. The builders make byte sequences and the tables pair each with the
 * kind expected. One test hands the bytes straight to KindByContent; the last writes them to a
 * temporary directory, since KindOfFile takes a path.
 */
#include "filekind/FileKind.h"

#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace korvel {
namespace {

// Copies by the string's own length, so NUL bytes inside it survive. Cases holding NULs pass a
// count to std::string: 16 covers the whole RIFF header, where the bare literal would end at the
// first NUL, after 5 bytes.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Frames of a 128 kbit/s 44.1 kHz Layer III stream, 417 bytes each, after `junk` bytes.
std::vector<uint8_t> Mpeg(size_t junk, int frames) {
    std::vector<uint8_t> bytes(junk, 0x20);
    for (int i = 0; i < frames; ++i) {
        const uint8_t header[4] = {0xff, 0xfb, 0x90, 0x64};
        bytes.insert(bytes.end(), header, header + 4);
        // 4 header bytes and 413 zeros make 417 (144 * 128000 / 44100, rounded down), so each
        // header lies exactly one frame length after the last. The table below expects a single
        // header to prove nothing.
        bytes.resize(bytes.size() + 413, 0);
    }
    return bytes;
}

TEST(FileKind, AnEntryBeginningWithHttpIsAStream) {
    EXPECT_TRUE(IsStreamAddress("http://radio.example.com/"));
    EXPECT_FALSE(IsStreamAddress("a.wav"));
    EXPECT_FALSE(IsStreamAddress("/music/http.mp3"));
}

// The near misses matter as much as the matches: a RIFF file of another form, a marker cut one
// byte short and an empty input must all give Unknown.
TEST(FileKind, TheContentTellsTheKind) {
    const std::vector<uint8_t> asf = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6,
                                      0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C, 0};
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        FileKind kind;
    } cases[] = {
        {"RIFF WAVE", Bytes(std::string("RIFF\x24\0\0\0WAVEfmt ", 16)), FileKind::Wav},
        {"RF64 WAVE", Bytes(std::string("RF64\xff\xff\xff\xffWAVEds64", 16)), FileKind::Wav},
        {"RIFF of another form", Bytes(std::string("RIFF\x24\0\0\0AVI LIST", 16)),
         FileKind::Unknown},
        {"ASF header", asf, FileKind::Wma},
        {"ID3v2 tag", Bytes(std::string("ID3\x04\0\0\0\0\0\x10", 10)), FileKind::Mp3},
        {"MPEG frames after junk", Mpeg(700, 3), FileKind::Mp3},
        {"one lone frame header", Mpeg(700, 1), FileKind::Unknown},
        {"#EXTM3U", Bytes("#EXTM3U\nsong.mp3\n"), FileKind::M3u},
        {"#EXTM3U after a byte-order mark", Bytes("\xEF\xBB\xBF#EXTM3U\r\n"), FileKind::M3u},
        {"[playlist]", Bytes("[playlist]\nFile1=http://a/\n"), FileKind::Pls},
        {"[Playlist] after a byte-order mark", Bytes("\xEF\xBB\xBF[Playlist]\r\n"), FileKind::Pls},
        {"[playlis", Bytes("[playlis"), FileKind::Unknown},
        {"plain text", Bytes("just some notes\n"), FileKind::Unknown},
        {"nothing", {}, FileKind::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KindByContent(c.bytes.data(), c.bytes.size()), c.kind);
    }
}

TEST(FileKind, TheContentDecidesAndTheNameWhereItTellsNothing) {
    test::TempDir tmp;
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (tmp.path() / name).string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is used.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    };
    const std::vector<uint8_t> riff = Bytes(std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
    // Matches no signature, so for these files the extension alone decides, in either letter case.
    // A missing file likewise falls back on its name.
    const std::vector<uint8_t> noise = Bytes("\x01\x02\x03 of no kind");
    const struct {
        std::string path;
        FileKind kind;
    } cases[] = {
        {write("song.mp3", riff), FileKind::Wav},
        {write("wav-without-extension", riff), FileKind::Wav},
        {write("stream.MPGA", Mpeg(0, 3)), FileKind::Mp3},
        {write("a.mp2", noise), FileKind::Mp3},
        {write("a.mpa", noise), FileKind::Mp3},
        {write("a.WMA", noise), FileKind::Wma},
        {write("list.m3u8", Bytes("song.mp3\n")), FileKind::M3u},
        {write("list.vlc", Bytes("song.mp3\n")), FileKind::M3u},
        {write("radio.PLS", noise), FileKind::Pls},
        {write("radio.txt", Bytes("[playlist]\nFile1=http://a/\n")), FileKind::Pls},
        {write("notes.txt", noise), FileKind::Unknown},
        {(tmp.path() / "missing.wav").string(), FileKind::Wav},
        {(tmp.path() / "missing").string(), FileKind::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(KindOfFile(c.path), c.kind);
    }
}

} // namespace
} // namespace korvel
