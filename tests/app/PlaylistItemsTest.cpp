// Files from the command line, a later start and drops: appended to the grid in order, an M3U
// file read into it, what cannot be played logged and skipped, and the first new row started.
#include "FormFixture.h"
#include "app/StringGrid.h"
#include "playlist/M3u.h"
#include "support/EventLoop.h"
#include "support/WavBytes.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace korvel {
namespace {

using test::RunUntil;

class PlaylistItems : public test::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        // The null device plays at the real-time rate, so a track is still playing when looked at.
        WriteSettings("[AUDIO]\ndevice=null\n");
        Start().messageBox = [](const QString&, const QString&) {};
    }
    // A 10 s WAV file; its rate tells which one the engine opened.
    QString Song(const std::string& name, uint32_t rate = 44100) const {
        test::WavBytes w;
        w.Header(2, rate, 16).Data(test::PatternBytes(size_t(rate) * 4 * 10));
        w.Save((dir / name).string());
        return Path(name);
    }
    // A file whose bytes tell no kind: its name decides.
    QString Unrecognised(const std::string& name) const {
        std::ofstream(dir / name, std::ios::binary) << "\x01\x02 bytes of no known kind";
        return Path(name);
    }
    QString Path(const std::string& name) const {
        return QString::fromStdString((dir / name).string());
    }
    QString Cell(int row, int column) const { return form->StringGrid2->Cell(row, column); }
    QStringList Rows() const {
        QStringList rows;
        for (int r = 1; r <= form->player.playlist().Count(); ++r) {
            rows.append(Cell(r, 2) + QLatin1Char(' ') + Cell(r, 1));
        }
        return rows;
    }
    void Drop(const QList<QUrl>& urls, bool* accepted = nullptr) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = form->StringGrid2->mapTo(form.get(), form->StringGrid2->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        if (accepted != nullptr) {
            *accepted = enter.isAccepted();
        }
        if (enter.isAccepted()) {
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(form.get(), &drop);
        }
    }
};

TEST_F(PlaylistItems, AppendedInOrderWithTheM3uReadAndTheFirstNewRowStarted) {
    const QString a = Song("a.wav");
    form->AppendItems({a});
    ASSERT_EQ(form->player.playlist().Count(), 1);

    const QString b = Song("b.wav", 32000);
    const QString d = Unrecognised("d.WMA");
    std::ofstream(dir / "list.m3u") << "#EXTM3U\nc.mp3\nhttp://radio.example:8000/live\n";
    std::ofstream(dir / "notes.txt") << "not music";
    form->OpenItems({b, Path("list.m3u"), Path("missing.wav"), Path("notes.txt"), d,
                     "http://radio.example/other", "https://radio.example/secure"});

    EXPECT_EQ(Rows(),
              (QStringList{"wav " + a, "wav " + b, "mp3 " + Path("c.mp3"),
                           "url http://radio.example:8000/live", "wma " + d,
                           "url http://radio.example/other", "url https://radio.example/secure"}));
    EXPECT_EQ(LogCount("error: file not found: " + Path("missing.wav")), 1);
    EXPECT_EQ(LogCount("error: not a WAV, MP3, WMA or M3U file: " + Path("notes.txt")), 1);
    EXPECT_TRUE(form->Memo2->toPlainText().startsWith(QStringLiteral("#EXTM3U")));
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 2);

    // Timer1 starts it, as it starts the next entry.
    ASSERT_TRUE(RunUntil([&] { return form->player.engine().State().Active(); }));
    EXPECT_EQ(form->player.engine().Format().samplesPerSec, 32000);
    EXPECT_EQ(form->StringGrid2->currentRow(), 2);
}

// A list is bounded as it is read, whoever hands it over: past 4 MiB it is refused by name, a
// line longer than any path is not read, and the memo shows the start of a long list.
TEST_F(PlaylistItems, AHugeListIsRefusedAndALongOneShownInPart) {
    const QString song = Song("a.wav");
    std::ofstream(dir / "huge.m3u") << std::string((4 << 20) + 1, 'x');
    std::ofstream(dir / "long.m3u") << std::string(1 << 20, 'y') << "\n"
                                    << song.toStdString() << "\n";
    form->Memo2->setPlainText(QStringLiteral("before"));
    EXPECT_EQ(form->AppendItems({Path("huge.m3u")}), 0);
    EXPECT_EQ(LogCount(QStringLiteral("error: the play list %1 is too large (%2 bytes; a list may "
                                      "hold 4194304)")
                           .arg(Path("huge.m3u"))
                           .arg((4 << 20) + 1)),
              1);
    EXPECT_EQ(form->Memo2->toPlainText(), QStringLiteral("before"));

    EXPECT_EQ(form->AppendItems({Path("long.m3u")}), 1);
    EXPECT_EQ(Rows(), QStringList{"wav " + song});
    EXPECT_EQ(
        LogCount(QStringLiteral(
            "warning: 1 lines of the play list are longer than 4096 bytes; they are not read")),
        1);
    EXPECT_LT(form->Memo2->toPlainText().size(), 70000);
    EXPECT_TRUE(form->Memo2->toPlainText().endsWith(
        QStringLiteral("… (%1 bytes in all)").arg((1 << 20) + 1 + song.toUtf8().size() + 1)));
}

TEST_F(PlaylistItems, WhilePlayingTheFirstNewRowReplacesTheTrack) {
    form->OpenItems({Song("a.wav")});
    ASSERT_TRUE(RunUntil([&] { return form->player.engine().State().Active(); }));

    form->OpenItems({Path("gone.mp3"), Song("b.wav", 32000)});
    EXPECT_EQ(LogCount(QStringLiteral("STOP key was Clicked ")), 1);
    ASSERT_TRUE(RunUntil([&] {
        return form->player.engine().State().Active() &&
               form->player.engine().Format().samplesPerSec == 32000;
    }));
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 2);
    EXPECT_EQ(form->player.playlist().Count(), 2);

    // Nothing that can be added: the track plays on.
    form->OpenItems({Path("gone.mp3")});
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(LogCount(QStringLiteral("STOP key was Clicked ")), 1);
    EXPECT_TRUE(form->player.engine().State().Active());
}

TEST_F(PlaylistItems, AFullListTakesNoMore) {
    const QString a = Song("a.wav");
    QStringList many;
    for (int i = 0; i < PLAYLIST_MAX_ENTRIES + 5; ++i) {
        many.append(a);
    }
    EXPECT_EQ(form->AppendItems(many), 1);
    EXPECT_EQ(form->player.playlist().Count(), PLAYLIST_MAX_ENTRIES);
    EXPECT_EQ(LogCount(QStringLiteral("warning: the play list is full")), 1);
    EXPECT_EQ(form->AppendItems({a}), 0);
    EXPECT_EQ(LogCount(QStringLiteral("warning: the play list is full")), 2);
}

TEST_F(PlaylistItems, DropsOnTheGridAreAppendedWithoutStarting) {
    // The grid takes no drops itself, so Qt hands a drop on it to the window.
    EXPECT_FALSE(form->StringGrid2->acceptDrops());
    EXPECT_FALSE(form->StringGrid2->viewport()->acceptDrops());
    EXPECT_TRUE(form->acceptDrops());

    const QString a = Song("a.wav");
    const QString b = Unrecognised("b b.mp3");
    bool accepted = false;
    Drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(Path("missing.wma")),
          QUrl(QStringLiteral("ftp://example.com/x.mp3")), QUrl::fromLocalFile(b)},
         &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(Rows(), (QStringList{"wav " + a, "mp3 " + b}));
    EXPECT_EQ(LogCount("error: file not found: " + Path("missing.wma")), 1);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->player.engine().State().Active());
    // The first row dropped into an empty list is current; a later drop leaves the current
    // row where it is, so the list still advances from the track playing.
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 1);
    Drop({QUrl::fromLocalFile(a)});
    EXPECT_EQ(form->player.playlist().Count(), 3);
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 1);

    // Nothing playable in it: the drop is refused.
    Drop({QUrl(QStringLiteral("ftp://example.com/x.mp3"))}, &accepted);
    EXPECT_FALSE(accepted);
}

// The MIME types the desktop entry claims, each as its canonical type (aliases resolved through
// the shared MIME database).
std::vector<std::string> ClaimedTypes() {
    std::ifstream entry(KORVEL_SOURCE_DIR "/desktop/org.korvel.Korvel.desktop");
    std::map<std::string, std::string> aliases;
    std::ifstream aliasFile("/usr/share/mime/aliases");
    for (std::string alias, type; aliasFile >> alias >> type;) {
        aliases[alias] = type;
    }
    std::vector<std::string> types;
    for (std::string line; std::getline(entry, line);) {
        if (!line.starts_with("MimeType=")) {
            continue;
        }
        std::stringstream list(line.substr(9));
        for (std::string type; std::getline(list, type, ';');) {
            const auto alias = aliases.find(type);
            const std::string canonical = alias == aliases.end() ? type : alias->second;
            if (!type.empty() && std::find(types.begin(), types.end(), canonical) == types.end()) {
                types.push_back(canonical);
            }
        }
    }
    return types;
}

// The globs the shared MIME database gives a type ("*.mp3").
std::vector<std::string> Globs(const std::string& type) {
    std::ifstream globs("/usr/share/mime/globs2");
    std::vector<std::string> found;
    for (std::string line; std::getline(globs, line);) {
        const size_t first = line.find(':');
        const size_t second = line.find(':', first + 1);
        if (first != std::string::npos && second != std::string::npos &&
            line.substr(first + 1, second - first - 1) == type) {
            found.push_back(line.substr(second + 1, line.find(':', second + 1) - second - 1));
        }
    }
    return found;
}

// Every name of every type the desktop entry claims, given real content of its type, is taken
// into the playlist as `korvel FILE` and "Open With" hand it over, and what plays opens.
TEST_F(PlaylistItems, EveryGlobOfEveryClaimedTypeIsTaken) {
    if (!std::filesystem::exists("/usr/share/mime/globs2")) {
        GTEST_SKIP() << "no shared MIME database (shared-mime-info)";
    }
    const std::string wav = Song("source.wav").toStdString();
    const auto encode = [&](const std::string& args, const std::string& name) {
        const std::string out = (dir / name).string();
        const std::string command =
            "ffmpeg -nostdin -v error -y -t 2 -i '" + wav + "' " + args + " '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    };
    const std::map<std::string, std::pair<std::string, std::string>> content = {
        {"audio/x-wav", {wav, "wav"}},
        {"audio/mpeg", {encode("-c:a libmp3lame -b:a 128k -f mp3", "made.mp3"), "mp3"}},
        {"audio/mp2", {encode("-c:a mp2 -b:a 192k -f mp2", "made.mp2"), "mp3"}},
        {"audio/x-ms-wma", {encode("-c:a wmav2 -b:a 128k -f asf", "made.wma"), "wma"}},
    };
    std::ofstream(dir / "made.m3u") << "#EXTM3U\n" << wav << "\n";
    const std::string station = "http://radio.example:8000/live";
    std::ofstream(dir / "made.pls") << "[playlist]\nFile1=" << station << "\nNumberOfEntries=1\n";
    const std::vector<std::string> types = ClaimedTypes();
    ASSERT_GE(types.size(), 5u);
    int files = 0;
    for (const std::string& type : types) {
        const std::vector<std::string> globs = Globs(type);
        EXPECT_FALSE(globs.empty()) << type;
        for (const std::string& glob : globs) {
            SCOPED_TRACE(type + " " + glob);
            ASSERT_TRUE(glob.starts_with("*.")) << "a glob of another form";
            const bool list = type == "audio/x-mpegurl";
            const bool stations = type == "audio/x-scpls";
            ASSERT_TRUE(list || stations || content.count(type)) << "no content made for this type";
            const std::string from = list       ? (dir / "made.m3u").string()
                                     : stations ? (dir / "made.pls").string()
                                                : content.at(type).first;
            const std::string name = (dir / ("claimed" + glob.substr(1))).string();
            std::filesystem::copy_file(from, name,
                                       std::filesystem::copy_options::overwrite_existing);
            const int before = form->player.playlist().Count();
            form->AppendItems({QString::fromStdString(name)});
            ASSERT_EQ(form->player.playlist().Count(), before + 1);
            const QString row = Cell(form->player.playlist().Count(), 2) + QLatin1Char(' ') +
                                Cell(form->player.playlist().Count(), 1);
            const std::string kind = list ? "wav" : stations ? "url" : content.at(type).second;
            EXPECT_EQ(row.toStdString(), kind + " " + (list ? wav : stations ? station : name));
            if (!list && !stations) {
                EXPECT_TRUE(form->player.engine().Load(name));
            }
            ++files;
        }
    }
    EXPECT_GE(files, 8);
}

} // namespace
} // namespace korvel
