#include "playlist/M3u.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(PlaylistKind, ExtensionIsTakenWithoutCase) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/m/a.wav", "wav"}, {"/m/a.WAV", "wav"},
        {"a.Mp3", "mp3"},    {"x.wma", "wma"},
        {"a.mp4", ""},       {"noext", ""},
        {"/m.mp3/file", ""}, {"a.wav.txt", ""},
        {".wav", "wav"},     {"", ""},
    };
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(EntryKind(path), kind) << path;
    }
}

TEST(M3u, LinesBecomeEntriesRelativeToTheListFolder) {
    struct Case {
        std::string line;
        std::string path; // empty: skipped
        std::string kind;
    };
    const std::vector<Case> cases = {
        {"song.wav", "/lists/song.wav", "wav"},
        {"music/song.MP3", "/lists/music/song.MP3", "mp3"},
        {"/abs/x.wma", "/abs/x.wma", "wma"},
        {"../up/y.wav", "/lists/../up/y.wav", "wav"},
        {"#EXTINF:123,Title", "", ""},
        {"#/abs/commented.wav", "", ""},
        {"", "", ""},
        {"cover.jpg", "", ""},
        {"http://radio.example:8000/live", "http://radio.example:8000/live", "url"},
        {"http://radio.example/a.mp3", "http://radio.example/a.mp3", "mp3"},
        {"日本語の曲.wav", "/lists/日本語の曲.wav", "wav"},
    };
    for (const char* end : {"\r\n", "\n"}) {
        std::string text;
        for (const auto& c : cases) {
            text += c.line + end;
        }
        const auto read = ReadM3u(text, "/lists/a.m3u");
        size_t at = 0;
        for (const auto& c : cases) {
            if (c.path.empty()) {
                continue;
            }
            ASSERT_LT(at, read.items.size()) << c.line;
            EXPECT_EQ(read.items[at].path, c.path) << c.line;
            EXPECT_EQ(read.items[at].kind, c.kind) << c.line;
            ++at;
        }
        EXPECT_EQ(at, read.items.size());
        EXPECT_EQ(read.skipped, 0);
    }
    // The last line needs no line end.
    EXPECT_EQ(ReadM3u("a.wav\nlast.wav", "/l/x.m3u").items.back().path, "/l/last.wav");
}

TEST(M3u, AListLongerThanTheGridIsCut) {
    std::string text;
    for (int i = 0; i < 600; ++i) {
        text += "t" + std::to_string(i) + ".wav\n";
    }
    const auto read = ReadM3u(text, "l.m3u");
    ASSERT_EQ(int(read.items.size()), PLAYLIST_MAX_ENTRIES);
    EXPECT_EQ(read.items.back().path, "t510.wav");
    EXPECT_EQ(read.skipped, 600 - PLAYLIST_MAX_ENTRIES);
}

TEST(M3u, WritingGivesOnePathPerCrLfLineAndReadsBack) {
    const std::vector<std::string> paths = {"/a/b.wav", "http://h/s"};
    const std::string text = WriteM3u(paths);
    EXPECT_EQ(text, "/a/b.wav\r\nhttp://h/s\r\n");
    const auto read = ReadM3u(text, "/x/l.m3u");
    ASSERT_EQ(read.items.size(), 2u);
    EXPECT_EQ(read.items[0].path, paths[0]);
    EXPECT_EQ(read.items[1].path, paths[1]);
}

} // namespace
} // namespace korvel
