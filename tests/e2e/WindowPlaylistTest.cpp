// The playlist page: M3U files in and out, previous and next, grid clicks.
#include "app/Marlevo.h"
#include "app/StringGrid.h"
#include "support/CaptureFile.h"
#include "support/EventLoop.h"
#include "support/WavBytes.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using test::RunUntil;

namespace fs = std::filesystem;

// Drives a TForm1 through its buttons and grid and compares the player's playlist with what the
// window shows. Each test gets a temporary folder with a settings file, three WAV files of known
// samples and a capture device that writes what is played to capture.wav. A test loads a list with
// ReadList, presses buttons and checks the current row. The tests that play run the event loop
// until the log shows both stops, and only then read the capture file.
class WindowPlaylist : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("korvel-list-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "songs");
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before the form below is built on it.
        std::ofstream(dir / "korvel.INI")
            << "[AUDIO]\ndevice=capture:" << (dir / "capture.wav").string() << "\n";
        form = std::make_unique<TForm1>(nullptr, dir / "korvel.INI");
        form->messageBox = [](const QString&, const QString&) {};
        uint32_t seed = 1;
        // The seeds run 1, 2, 3 in the order of the names, so Samples(2) is the sound of b.wav.
        // The playback tests tell by this which track was captured.
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
            test::WavBytes w;
            w.Header(2, 44100, 16).Data(Samples(seed++));
            w.Save((dir / "songs" / name).string());
        }
    }
    void TearDown() override {
        // The form goes first, since its settings and its capture file lie in the folder deleted
        // next.
        form.reset();
        fs::remove_all(dir);
    }
    // The dialog's answer holds its own copy of the path, because the form keeps the function
    // after this method returns. Binary mode leaves the line ends just as the test wrote them.
    void ReadList(const std::string& text) {
        const std::string path = (dir / "list.m3u").string();
        std::ofstream(path, std::ios::binary) << text;
        form->openPlaylistDialog = [path] { return QString::fromStdString(path); };
        form->Button17->click();
    }
    QString Cell(int row, int column) const { return form->StringGrid2->Cell(row, column); }
    static std::vector<uint8_t> Samples(uint32_t seed) {
        return test::PatternBytes(size_t(PLAYBACK_BUFFER_SIZE) * 2, seed);
    }
    int Count(const QString& line) const { return int(form->LogEntries().count(line)); }

    fs::path dir;
    std::unique_ptr<TForm1> form;
};

TEST_F(WindowPlaylist, AnM3uFileFillsTheGridAndSavesBack) {
    // Five lines make three rows: the directive and the blank line give none. Relative names are
    // resolved against the list's folder, and the kind of B.WAV comes out in lower case while its
    // path keeps its case.
    ReadList("#EXTM3U\r\nsongs/a.wav\r\n\r\nsongs/B.WAV\r\nhttp://radio.example/live\r\n");
    EXPECT_EQ(form->player.playlist().Count(), 3);
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 1);
    EXPECT_EQ(Cell(1, 1).toStdString(), (dir / "songs/a.wav").string());
    EXPECT_EQ(Cell(2, 2), QStringLiteral("wav"));
    EXPECT_EQ(Cell(3, 2), QStringLiteral("url"));
    EXPECT_TRUE(form->Memo2->toPlainText().contains(QStringLiteral("#EXTM3U")));

    const std::string saved = (dir / "saved.m3u").string();
    form->savePlaylistDialog = [saved] { return QString::fromStdString(saved); };
    form->Button30->click();
    const auto bytes = test::ReadFile(saved);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text, (dir / "songs/a.wav").string() + "\r\n" + (dir / "songs/B.WAV").string() +
                        "\r\nhttp://radio.example/live\r\n");

    // A new list replaces the old one; a cancelled dialog leaves it empty.
    ReadList("songs/c.wav\n");
    EXPECT_EQ(form->player.playlist().Count(), 1);
    EXPECT_TRUE(Cell(2, 1).isEmpty());
    form->openPlaylistDialog = [] { return QString(); };
    form->Button17->click();
    EXPECT_EQ(form->player.playlist().Count(), 0);
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 1);
    EXPECT_TRUE(Cell(1, 1).isEmpty());
    EXPECT_EQ(Cell(1, 0), QStringLiteral("1"));
}

TEST_F(WindowPlaylist, PreviousAndNextStopAtTheEnds) {
    ReadList("songs/a.wav\nsongs/b.wav\nsongs/c.wav\n");
    form->Button19->click();
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 1);
    // Rows count from 1, so three presses go 2, 3, 3: the last one finds no further row and
    // changes nothing.
    form->Button20->click();
    form->Button20->click();
    form->Button20->click();
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 3);
    EXPECT_FALSE(form->Timer1->isActive()) << "idle: nothing is started";
    form->Button19->click();
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 2);
}

TEST_F(WindowPlaylist, NextWhilePlayingStopsAndStartsTheNextEntry) {
    ReadList("songs/a.wav\nsongs/b.wav\n");
    form->Button6->click();
    form->Button11->click(); // paused, so the first track cannot end by itself
    form->Button20->click();
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 2);
    EXPECT_TRUE(form->Timer1->isActive());
    // The stop, then the second entry played to its end.
    ASSERT_TRUE(RunUntil([&] { return Count(QStringLiteral("StopPlayBackTest complete")) == 2; }));
    // The capture holds the second track alone, so starting it began the file anew.
    EXPECT_EQ(test::CaptureData((dir / "capture.wav").string()), Samples(2));
}

TEST_F(WindowPlaylist, NextOnTheLastEntryWhilePlayingRestartsIt) {
    ReadList("songs/a.wav\n");
    form->Button6->click();
    form->Button11->click();
    form->Button20->click();
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 1);
    ASSERT_TRUE(RunUntil([&] { return Count(QStringLiteral("StopPlayBackTest complete")) == 2; }));
    EXPECT_EQ(test::CaptureData((dir / "capture.wav").string()), Samples(1));
}

TEST_F(WindowPlaylist, AClickOnAnEmptyRowKeepsTheCurrentOne) {
    ReadList("songs/a.wav\nsongs/b.wav\n");
    form->StringGrid2->setCurrentCell(2, 1);
    form->StringGrid2Click();
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 2);
    // Row 7 lies beyond the two entries. The click must leave the current entry alone and also
    // move the grid's selection back to row 2, so the two do not part.
    form->StringGrid2->setCurrentCell(7, 1);
    form->StringGrid2Click();
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 2);
    EXPECT_EQ(form->StringGrid2->currentRow(), 2);
}

} // namespace
} // namespace korvel
