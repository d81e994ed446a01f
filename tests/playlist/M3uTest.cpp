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
    const std::string text = "#EXTM3U\r\n"
                             "#EXTINF:123,Title\r\n"
                             "song.wav\r\n"
                             "music/song.MP3\r\n"
                             "\r\n"
                             "/abs/x.wma\n"
                             "cover.jpg\n"
                             "http://radio.example:8000/live\n"
                             "last.wav"; // no line end at the end of the file
    const auto items = ReadM3u(text, "/lists/a.m3u");
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].path, "/lists/song.wav");
    EXPECT_EQ(items[0].kind, "wav");
    EXPECT_EQ(items[1].path, "music/song.MP3");
    EXPECT_EQ(items[1].kind, "mp3");
    EXPECT_EQ(items[2].path, "/abs/x.wma");
    EXPECT_EQ(items[3].path, "http://radio.example:8000/live");
    EXPECT_EQ(items[3].kind, "url");
    EXPECT_EQ(items[4].path, "/lists/last.wav");
}

TEST(M3u, AListLongerThanTheGridIsCut) {
    std::string text;
    for (int i = 0; i < 600; ++i) {
        text += "t" + std::to_string(i) + ".wav\n";
    }
    const auto items = ReadM3u(text, "l.m3u");
    ASSERT_EQ(int(items.size()), PLAYLIST_MAX_ENTRIES);
    EXPECT_EQ(items.back().path, "t510.wav");
}

TEST(M3u, WritingGivesOnePathPerCrLfLineAndReadsBack) {
    const std::vector<std::string> paths = {"/a/b.wav", "http://h/s"};
    const std::string text = WriteM3u(paths);
    EXPECT_EQ(text, "/a/b.wav\r\nhttp://h/s\r\n");
    const auto items = ReadM3u(text, "/x/l.m3u");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].path, paths[0]);
    EXPECT_EQ(items[1].path, paths[1]);
}

} // namespace
} // namespace korvel
