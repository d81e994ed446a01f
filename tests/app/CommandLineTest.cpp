// korvel's command line: what becomes a playlist item, and the options.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(CommandLine, ItemsAreAbsoluteInTheOrderGiven) {
    struct Case {
        QStringList args;
        QStringList items;
    };
    const Case cases[] = {
        {{"a.wav", "sub/../b.mp3", "/music/c.wma"},
         {"/home/u/a.wav", "/home/u/b.mp3", "/music/c.wma"}},
        {{"list.m3u", "http://radio.example:8000/live", "https://radio.example/secure"},
         {"/home/u/list.m3u", "http://radio.example:8000/live", "https://radio.example/secure"}},
        // What a file manager passes for a name with spaces and non-ASCII letters.
        {{"file:///music/my%20song%E3%81%82.mp3"}, {QStringLiteral("/music/my songあ.mp3")}},
        // After "--" an argument that looks like an option is a file.
        {{"--", "-x.wav", "--help"}, {"/home/u/-x.wav", "/home/u/--help"}},
        {{""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CommandLine line = ParseCommandLine(c.args, QStringLiteral("/home/u"));
        EXPECT_EQ(line.items, c.items);
        EXPECT_TRUE(line.error.isEmpty());
        EXPECT_FALSE(line.help || line.version);
    }
}

TEST(CommandLine, Options) {
    EXPECT_TRUE(ParseCommandLine({"a.wav", "--help"}, "/").help);
    EXPECT_TRUE(ParseCommandLine({"-h"}, "/").help);
    EXPECT_TRUE(ParseCommandLine({"--version"}, "/").version);
    const CommandLine unknown = ParseCommandLine({"--shuffle", "a.wav"}, "/");
    EXPECT_EQ(unknown.error, QStringLiteral("unknown option --shuffle"));
    // A lone "-" is a file name, as for most programs.
    EXPECT_EQ(ParseCommandLine({"-"}, "/d").items, QStringList{"/d/-"});
}

// The command line is read before QApplication takes Qt's own options out: they and their values
// are no items and no errors, in both spellings; after "--" everything is a file.
TEST(CommandLine, QtOptionsAreSteppedOver) {
    struct Case {
        QStringList args;
        QStringList items;
        QString error;
    };
    const Case cases[] = {
        {{"-platform", "offscreen", "a.wav"}, {"/home/u/a.wav"}, {}},
        {{"--platform", "xcb", "-display", ":1", "a.wav"}, {"/home/u/a.wav"}, {}},
        {{"-style=fusion", "--stylesheet", "my.qss", "-reverse", "a.wav"}, {"/home/u/a.wav"}, {}},
        {{"-session", "10a8f2", "-qwindowgeometry", "800x600+0+0"}, {}, {}},
        {{"--", "-style", "fusion"}, {"/home/u/-style", "/home/u/fusion"}, {}},
        // Qt takes "=" only for the style, the style sheet and the debugger.
        {{"-platform=offscreen"}, {}, "unknown option -platform=offscreen"},
        {{"a.wav", "-style"}, {"/home/u/a.wav"}, "option -style needs a value"},
        {{"--bogus", "-style", "fusion"}, {}, "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CommandLine line = ParseCommandLine(c.args, QStringLiteral("/home/u"));
        EXPECT_EQ(line.items, c.items);
        EXPECT_EQ(line.error, c.error);
    }
}

} // namespace
} // namespace korvel
