// Files from the command line, a later start and drops: appended to the grid in order, an M3U
// file read into it, what cannot be played logged and skipped, and the first new row started.
#include "FormFixture.h"
#include "StringGrid.h"
#include "playlist/M3u.h"
#include "support/EventLoop.h"
#include "support/WavBytes.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrl>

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
    QString Path(const std::string& name) const {
        return QString::fromStdString((dir / name).string());
    }
    QString Cell(int row, int column) const { return form->StringGrid2->Cell(row, column); }
    QStringList Rows() const {
        QStringList rows;
        for (int r = 1; r <= form->playlist.Count(); ++r) {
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
    ASSERT_EQ(form->playlist.Count(), 1);

    const QString b = Song("b.wav", 32000);
    const QString d = Song("d.WMA");
    std::ofstream(dir / "list.m3u") << "#EXTM3U\nc.mp3\nhttp://radio.example:8000/live\n";
    std::ofstream(dir / "notes.txt") << "not music";
    form->OpenItems({b, Path("list.m3u"), Path("missing.wav"), Path("notes.txt"), d,
                     "http://radio.example/other"});

    EXPECT_EQ(Rows(), (QStringList{"wav " + a, "wav " + b, "mp3 " + Path("c.mp3"),
                                   "url http://radio.example:8000/live", "wma " + d,
                                   "url http://radio.example/other"}));
    EXPECT_EQ(LogCount("error: file not found: " + Path("missing.wav")), 1);
    EXPECT_EQ(LogCount("error: not a WAV, MP3, WMA or M3U file: " + Path("notes.txt")), 1);
    EXPECT_TRUE(form->Memo2->toPlainText().startsWith(QStringLiteral("#EXTM3U")));
    EXPECT_EQ(form->playlist.nPlaylistCurrent, 2);

    // Timer1 starts it, as it starts the next entry.
    ASSERT_TRUE(RunUntil([&] { return form->engine.bPlaying; }));
    EXPECT_EQ(form->engine.nSamplesPerSec, 32000);
    EXPECT_EQ(form->StringGrid2->currentRow(), 2);
}

TEST_F(PlaylistItems, WhilePlayingTheFirstNewRowReplacesTheTrack) {
    form->OpenItems({Song("a.wav")});
    ASSERT_TRUE(RunUntil([&] { return form->engine.bPlaying; }));

    form->OpenItems({Path("gone.mp3"), Song("b.wav", 32000)});
    EXPECT_EQ(LogCount(QStringLiteral("STOP key was Clicked ")), 1);
    ASSERT_TRUE(
        RunUntil([&] { return form->engine.bPlaying && form->engine.nSamplesPerSec == 32000; }));
    EXPECT_EQ(form->playlist.nPlaylistCurrent, 2);
    EXPECT_EQ(form->playlist.Count(), 2);

    // Nothing that can be added: the track plays on.
    form->OpenItems({Path("gone.mp3")});
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(LogCount(QStringLiteral("STOP key was Clicked ")), 1);
    EXPECT_TRUE(form->engine.bPlaying);
}

TEST_F(PlaylistItems, AFullListTakesNoMore) {
    const QString a = Song("a.wav");
    QStringList many;
    for (int i = 0; i < PLAYLIST_MAX_ENTRIES + 5; ++i) {
        many.append(a);
    }
    EXPECT_EQ(form->AppendItems(many), 1);
    EXPECT_EQ(form->playlist.Count(), PLAYLIST_MAX_ENTRIES);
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
    const QString b = Song("b b.mp3");
    bool accepted = false;
    Drop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(Path("missing.wma")),
          QUrl(QStringLiteral("https://example.com/x.mp3")), QUrl::fromLocalFile(b)},
         &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(Rows(), (QStringList{"wav " + a, "mp3 " + b}));
    EXPECT_EQ(LogCount("error: file not found: " + Path("missing.wma")), 1);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->engine.bPlaying);
    // The first row dropped into an empty list is current; a later drop leaves the current
    // row where it is, so the list still advances from the track playing.
    EXPECT_EQ(form->playlist.nPlaylistCurrent, 1);
    Drop({QUrl::fromLocalFile(a)});
    EXPECT_EQ(form->playlist.Count(), 3);
    EXPECT_EQ(form->playlist.nPlaylistCurrent, 1);

    // Nothing playable in it: the drop is refused.
    Drop({QUrl(QStringLiteral("https://example.com/x.mp3"))}, &accepted);
    EXPECT_FALSE(accepted);
}

} // namespace
} // namespace korvel
