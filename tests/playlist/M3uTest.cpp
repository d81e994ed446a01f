/*
 * Checks how playlist text becomes entries of a path and a kind, mostly through tables of input
 * and expected result. The path given to ReadM3u does two jobs: its folder is the base for
 * relative lines, and its extension takes part in choosing the text encoding. An empty expected
 * path stands for a line that gives no entry. The test of Windows lines needs real files, since
 * its results depend on what exists on disk.
 */
#include "playlist/M3u.h"

#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// Only the last extension of the last path part counts, so "/m.mp3/file" and "a.wav.txt" have no
// kind. A bare ".wav" does have one, which std::filesystem's extension() would not report, as it
// takes such a name for a stem.
TEST(PlaylistKind, ExtensionIsTakenWithoutCase) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/m/a.wav", "wav"}, {"/m/a.WAV", "wav"},
        {"a.Mp3", "mp3"},    {"x.wma", "wma"},
        {"a.mpga", "mp3"},   {"a.MP2", "mp3"},
        {"list.m3u", "m3u"}, {"radio.pls", "pls"},
        {"a.mp4", ""},       {"noext", ""},
        {"/m.mp3/file", ""}, {"a.wav.txt", ""},
        {".wav", "wav"},     {"", ""},
    };
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(EntryKind(path), kind) << path;
    }
}

// Paths are joined to the list folder as text: "../up/y.wav" keeps its dots and is not normalized.
// An address is known by its scheme before its extension is looked at.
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
        // An Icecast mount named like a file is a stream.
        {"http://radio.example/a.mp3", "http://radio.example/a.mp3", "url"},
        {"https://radio.example/live.mp3", "https://radio.example/live.mp3", "url"},
        {"日本語の曲.wav", "/lists/日本語の曲.wav", "wav"},
    };
    // Both line ends must give the same entries. A carriage return left on a line would become
    // part of the path and spoil its extension.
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
        // Comments, blank lines and files of no known kind are not counted as skipped, though they
        // give no entry.
        EXPECT_EQ(read.skipped, 0);
    }
    // The last line needs no line end.
    EXPECT_EQ(ReadM3u("a.wav\nlast.wav", "/l/x.m3u").items.back().path, "/l/last.wav");
}

TEST(M3u, TextIsUtf8ByNameMarkOrContentElseWindows1252) {
    struct Case {
        std::string list;
        std::string text;
        std::vector<std::string> paths;
    };
    // A mark or the .m3u8 extension settles on UTF-8; otherwise the whole text must be valid UTF-8
    // or all of it is read as Windows-1252. In that code page the byte 96 is a dash and 80 the
    // euro sign, while 81 has no character and comes out as U+0081, the bytes C2 81.
    const std::vector<Case> cases = {
        // The mark is dropped, so the first line is still an absolute path.
        {"/l/a.m3u", "\xEF\xBB\xBF/abs/café.mp3\r\nÅsa.wav\r\n", {"/abs/café.mp3", "/l/Åsa.wav"}},
        {"/l/a.M3U8", "Björk – Jóga.mp3\n", {"/l/Björk – Jóga.mp3"}},
        {"/l/a.m3u8", "\xEF\xBB\xBFmix.wav", {"/l/mix.wav"}},
        // A .m3u8 is never taken for Windows-1252, even when it is not valid UTF-8.
        {"/l/a.m3u8", "caf\xE9.mp3", {"/l/caf\xE9.mp3"}},
        {"/l/a.m3u", "café.mp3", {"/l/café.mp3"}},
        {"/l/noext",
         "caf\xE9 \x96 live.mp3\r\n\x80\x9F\x81\xFF.wav\r\n",
         {"/l/café – live.mp3", "/l/€Ÿ\xC2\x81ÿ.wav"}},
        // One bad sequence anywhere, even cut off at the very end, makes the whole text Windows'.
        {"/l/a.m3u", "é.wav\n#\xE2\x80", {"/l/Ã©.wav"}},
        {"/l/a.m3u", "\xED\xA0\x80.wav", {"/l/í\xC2\xA0€.wav"}}, // a surrogate
        {"/l/a.m3u", "\xC0\xAF.wav", {"/l/À¯.wav"}},             // an overlong "/"
    };
    for (const auto& c : cases) {
        const auto read = ReadM3u(c.text, c.list);
        std::vector<std::string> paths;
        for (const auto& item : read.items) {
            paths.push_back(item.path);
        }
        EXPECT_EQ(paths, c.paths) << c.list << ": " << c.text;
    }
}

// The drive or server part cannot exist here, so the longest tail of the path that is a file under
// the list folder is taken. For C:\Users\me\Music\Album\01.mp3 that is Music/Album/01.mp3, as
// nothing lies under Users/me for it.
TEST(M3u, WindowsLinesAreFoundUnderTheListFolder) {
    test::TempDir tmp;
    const auto& root = tmp.path();
    auto touch = [&root](const std::string& name) {
        // An ofstream creates no folders, so the parent has to exist before the file is opened.
        std::filesystem::create_directories((root / name).parent_path());
        std::ofstream(root / name) << "x";
    };
    touch("Music/Album/01.mp3");
    touch("Music/Album/02.mp3");
    // The shorter tail of the D:\Music\Album\02.mp3 line. With both files there, the test can tell
    // the longest match from the first one found from the short end.
    touch("Album/02.mp3");
    touch("03.WMA");
    // Makes 04.mp3 itself a folder, at the longest tail of its line. A lookup that asked only
    // whether the path exists would stop there and never reach the file Album/04.mp3.
    std::filesystem::create_directories(root / "Users/me/Music/Album/04.mp3");
    touch("Album/04.mp3");
    touch("Café/05.mp3");
    // Ends in a slash so that the expected paths and the list's own path are plain joins.
    const std::string dir = root.string() + "/";

    struct Case {
        std::string line;
        std::string path; // empty: no entry
        std::string kind;
    };
    // A leading backslash marks a Windows path to be searched for, while a leading slash is a
    // Linux path and stays as it is even when nothing exists there. Relative lines only have their
    // separators turned, and addresses keep their backslashes.
    const std::vector<Case> cases = {
        {"C:\\Users\\me\\Music\\Album\\01.mp3", dir + "Music/Album/01.mp3", "mp3"},
        {"c:/Users/me/Music/Album/01.mp3", dir + "Music/Album/01.mp3", "mp3"},
        {"\\Music\\Album\\01.mp3", dir + "Music/Album/01.mp3", "mp3"},
        {"\\\\server\\share\\Music\\Album\\01.mp3", dir + "Music/Album/01.mp3", "mp3"},
        // The longest match wins over a shorter one that also exists.
        {"D:\\Music\\Album\\02.mp3", dir + "Music/Album/02.mp3", "mp3"},
        {"E:\\Deep\\Down\\03.WMA", dir + "03.WMA", "wma"},
        // A folder of that name is no match.
        {"C:\\Users\\me\\Music\\Album\\04.mp3", dir + "Album/04.mp3", "mp3"},
        // Windows-1252 is converted before looking.
        {"C:\\Caf\xE9\\05.mp3", dir + "Café/05.mp3", "mp3"},
        // Nothing exists: the longest, so that it is reported as not found.
        {"C:\\Users\\me\\Music\\Nope\\06.mp3", dir + "Users/me/Music/Nope/06.mp3", "mp3"},
        {"C:\\Users\\me\\Music\\Album\\cover.jpg", "", ""},
        {"C:\\", "", ""},
        {"Music\\Album\\01 a.mp3", dir + "Music/Album/01 a.mp3", "mp3"},
        {"..\\up\\y.wav", dir + "../up/y.wav", "wav"},
        {"http://host/dir\\a.mp3", "http://host/dir\\a.mp3", "url"},
        {"http://radio.example:8000/C:\\live", "http://radio.example:8000/C:\\live", "url"},
        {"/home/me/x.mp3", "/home/me/x.mp3", "mp3"},
    };
    for (const auto& c : cases) {
        const auto read = ReadM3u(c.line + "\r\n", dir + "list.m3u");
        if (c.path.empty()) {
            EXPECT_TRUE(read.items.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(read.items.size(), 1u) << c.line;
        EXPECT_EQ(read.items[0].path, c.path) << c.line;
        EXPECT_EQ(read.items[0].kind, c.kind) << c.line;
    }
}

// The entries kept are the first ones, t0 to t510, which makes 511 and leaves 89 counted as
// skipped. The list path has no folder, so the names stay bare.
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

// The last line gets its CR LF too, and no #EXTM3U line is put in front.
TEST(M3u, WritingGivesOnePathPerCrLfLineAndReadsBack) {
    const std::vector<std::string> paths = {"/a/b.wav", "http://h/s"};
    const std::string text = WriteM3u(paths);
    EXPECT_EQ(text, "/a/b.wav\r\nhttp://h/s\r\n");
    const auto read = ReadM3u(text, "/x/l.m3u");
    ASSERT_EQ(read.items.size(), 2u);
    EXPECT_EQ(read.items[0].path, paths[0]);
    EXPECT_EQ(read.items[1].path, paths[1]);

    // A file name that is no UTF-8 (Linux allows any bytes) reads back as it was written.
    const std::vector<std::string> odd = {"/m/caf\xE9.wav", "/m/ok.mp3"};
    // Written as bare lines, the byte E9 would make the reader take this .m3u for Windows-1252 and
    // return C3 A9, a different file name. The written text must therefore keep the reader from
    // converting it.
    const auto again = ReadM3u(WriteM3u(odd), "/x/l.m3u");
    ASSERT_EQ(again.items.size(), 2u);
    EXPECT_EQ(again.items[0].path, odd[0]);
    EXPECT_EQ(again.items[1].path, odd[1]);
}

} // namespace
} // namespace korvel
