// The export button: the proposal, the overwrite question and the written file.
#include "app/Marlevo.h"
#include "app/StringGrid.h"
#include "support/CaptureFile.h"
#include "support/WavBytes.h"

#include <QApplication>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using test::CaptureData;
using test::PatternBytes;

// Drives the export button of a TForm1 whose dialogs are answered by the test: each hook records
// what it was asked and returns what the test has set. A test adds a song with AddWav, sets the
// answer and the consent, clicks Button32, then checks the proposals, the questions, the log and
// the written file. The hooks read both values at the moment of the click, so they can change
// between two clicks of one test.
class WindowExport : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep apart the folders of tests that run at the same time.
        dir = std::filesystem::temp_directory_path() /
              ("korvel-export-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // The temporary stream closes at the end of this statement, so the settings are on disk
        // before the form is given their path.
        std::ofstream(dir / "korvel.INI")
            << "[AUDIO]\ndevice=capture:" << (dir / "capture.wav").string() << "\n";
        form = std::make_unique<TForm1>(nullptr, dir / "korvel.INI");
        form->messageBox = [](const QString&, const QString&) {};
        form->saveExportDialog = [this](const QString& proposed) {
            proposals << proposed;
            return answer;
        };
        form->askOkCancel = [this](const QString& text, const QString& caption) {
            questions << caption + ": " + text;
            return ok;
        };
    }
    void TearDown() override {
        // The form goes before the folder, so that its destruction does not meet files already
        // removed.
        form.reset();
        std::filesystem::remove_all(dir);
    }
    // Adds a 16-bit stereo song at 44.1 kHz the way a user does, through Button5. The hook stays
    // set after the call, so it holds its own copy of the path.
    void AddWav(const std::string& name, const std::vector<uint8_t>& samples) {
        test::WavBytes w;
        w.Header(2, 44100, 16).Data(samples);
        const std::string path = (dir / name).string();
        w.Save(path);
        form->openSongDialog = [path] { return QString::fromStdString(path); };
        form->Button5->click();
    }
    // Compares whole log entries, not parts of them.
    bool Logged(const QString& line) const { return form->LogEntries().contains(line); }

    std::filesystem::path dir;
    std::unique_ptr<TForm1> form;
    QStringList proposals;
    QStringList questions;
    // Empty, as it starts out, stands for a cancelled dialog.
    QString answer;
    bool ok = true;
};

// The settings name no equalizer band, so the exported samples must equal the source byte for
// byte.
TEST_F(WindowExport, WritesTheEqualizedEntryUnderTheChosenName) {
    const auto samples = PatternBytes(100000);
    AddWav("a.wav", samples);
    answer = QString::fromStdString((dir / "result.wav").string());
    form->Button32->click();
    EXPECT_EQ(proposals, QStringList{QStringLiteral("transof_a.wav")});
    EXPECT_TRUE(Logged(QStringLiteral("call transwrite")));
    EXPECT_EQ(CaptureData(answer.toStdString()), samples);
    EXPECT_EQ(form->LogEntries().last(), QStringLiteral("CleanUpBuffers Complete"))
        << "the buffers are released after the export";
}

// PLAY arms the sample width line of the next equalized block even where it finds no entry, so
// the export that follows logs it; an export alone does not.
TEST_F(WindowExport, APlayThatFindsNoEntryArmsTheWidthLineOfTheNextExport) {
    const QString width = QStringLiteral("   wbit= 16");
    AddWav("a.wav", PatternBytes(1000));
    answer = QString::fromStdString((dir / "first.wav").string());
    form->Button32->click();
    EXPECT_EQ(form->LogEntries().count(width), 0);

    // Entries count from 1; with 0 selected, PLAY finds nothing although the list holds a song.
    form->player.playlist().nPlaylistCurrent = 0;
    form->Button6->click();
    EXPECT_EQ(form->LogEntries().last(), QStringLiteral("warning: there is no music list"));
    // Selects the song again, so that the second export has an entry to write.
    form->player.playlist().nPlaylistCurrent = 1;
    answer = QString::fromStdString((dir / "second.wav").string());
    form->Button32->click();
    EXPECT_EQ(form->LogEntries().count(width), 1);
}

TEST_F(WindowExport, CancelledDialogWritesNothingAndKeepsTheSourceOpen) {
    AddWav("a.wav", PatternBytes(1000));
    answer.clear();
    form->Button32->click();
    EXPECT_FALSE(Logged(QStringLiteral("call transwrite")));
    // Cancelling comes after the source was opened, and leaves it open.
    EXPECT_TRUE(form->player.engine().State().fileOpen);
}

TEST_F(WindowExport, ExistingFileIsReplacedOnlyWhenTheUserAgrees) {
    AddWav("a.wav", PatternBytes(1000));
    answer = QString::fromStdString((dir / "old.wav").string());
    std::ofstream(answer.toStdString()) << "keep me";

    ok = false;
    form->Button32->click();
    EXPECT_EQ(questions, QStringList{QStringLiteral(
                             "確認: 既にファイルが存在します。削除します。OKですか？")});
    EXPECT_TRUE(Logged(QStringLiteral("error: the file is still exist")));
    // The 7 bytes are "keep me", untouched after the refusal.
    EXPECT_EQ(test::ReadFile(answer.toStdString()).size(), 7u);

    ok = true;
    form->Button32->click();
    EXPECT_TRUE(Logged(QStringLiteral("delete the file of ") + answer));
    // 1000 bytes are the samples and 46 come with the WAV format; with the old 7 bytes left in,
    // the size would be 1053.
    EXPECT_EQ(test::ReadFile(answer.toStdString()).size(), 46u + 1000u);
}

TEST_F(WindowExport, TheEntryItselfIsNeverReplaced) {
    const auto samples = PatternBytes(1000);
    AddWav("a.wav", samples);
    const std::vector<uint8_t> original = test::ReadFile((dir / "a.wav").string());
    // The same file under a second name, which a comparison of the names alone would not notice.
    std::filesystem::create_symlink(dir / "a.wav", dir / "link.wav");
    for (const char* name : {"a.wav", "link.wav"}) {
        SCOPED_TRACE(name);
        answer = QString::fromStdString((dir / name).string());
        form->Button32->click();
        EXPECT_EQ(form->LogEntries().last(),
                  QStringLiteral("error: the output file is the input file"));
        // The consent is still true here, so a question would have been agreed to and the source
        // lost.
        EXPECT_TRUE(questions.isEmpty()) << "refused before the overwrite question";
        EXPECT_EQ(test::ReadFile((dir / "a.wav").string()), original);
    }
    // A refusal does not block the entry: another name is accepted right after.
    answer = QString::fromStdString((dir / "b.wav").string());
    form->Button32->click();
    EXPECT_EQ(CaptureData(answer.toStdString()), samples);
}

TEST_F(WindowExport, ExportWhilePlayingStopsPlaybackFirst) {
    const auto samples = PatternBytes(PLAYBACK_BUFFER_SIZE * 3);
    AddWav("long.wav", samples);
    form->Button6->click();
    form->Button11->click(); // paused, so the track cannot end by itself meanwhile
    // A paused track still counts as active, so the export has something to stop.
    ASSERT_TRUE(form->player.engine().State().Active());
    answer = QString::fromStdString((dir / "while.wav").string());
    form->Button32->click();
    EXPECT_FALSE(form->player.engine().State().Active());
    EXPECT_EQ(CaptureData(answer.toStdString()), samples);
    QApplication::processEvents(); // the stopped device's notifications only log
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 1);
}

TEST_F(WindowExport, NoEntryOnlyWarns) {
    form->Button32->click();
    EXPECT_EQ(form->LogEntries().last(), QStringLiteral("warning: there is no music list"));
    // The warning comes before any file name is asked for.
    EXPECT_TRUE(proposals.isEmpty());
}

} // namespace
} // namespace korvel
