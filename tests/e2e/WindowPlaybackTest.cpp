// The whole player: songs added through the window play through the capture device.
#include "app/Marlevo.h"
#include "app/StringGrid.h"
#include "support/CaptureFile.h"
#include "support/EventLoop.h"
#include "support/SessionReference.h"
#include "support/WavBytes.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using test::RunUntil;

using test::CaptureData;
using test::Equalized;
using test::PatternBytes;
using test::WavBytes;

// Presses the window's own buttons on a TForm1 whose audio device writes to a capture file, then
// compares that file with the samples put in or with a reference from the equalizer. Songs are
// written by Song and put on the list by Add; Button6 plays and Button7 stops. Playback goes on
// while the event loop runs, so the tests wait for the log line that ends a track, and its count
// tells how many have ended. The equalized test at the end works without the fixture, on a folder
// and form of its own.
class WindowPlayback : public testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("korvel-e2e-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        capture = (dir / "capture.wav").string();
        // Written and closed before the form is constructed from it. The output folder is the
        // test's own too, so that what the player writes is removed with it.
        std::ofstream(dir / "korvel.INI") << "[AUDIO]\ndevice=capture:" << capture
                                          << "\n[OUTPUT]\nfolder=" << dir.string() << "\n";
        form = std::make_unique<TForm1>(nullptr, dir / "korvel.INI");
        // Boxes are collected instead of shown, so a test can check that none came up.
        form->messageBox = [this](const QString& text, const QString& caption) {
            boxes << caption + ": " + text;
        };
    }
    void TearDown() override {
        // Destroys the form while its settings and capture file still exist.
        form.reset();
        std::filesystem::remove_all(dir);
    }

    // The rate goes only into the header: the same samples at 22050 take twice as long to play as
    // at 44100.
    std::string Song(const std::string& name, const std::vector<uint8_t>& samples,
                     int rate = 44100) {
        WavBytes w;
        w.Header(2, rate, 16).Data(samples);
        const std::string path = (dir / name).string();
        w.Save(path);
        return path;
    }

    // Does not check that the song was accepted, which lets a test offer a file the player
    // refuses.
    void Add(const std::string& path) {
        form->openSongDialog = [path] { return QString::fromStdString(path); };
        form->Button5->click();
    }

    // Runs the event loop until the condition holds or 20 s pass.

    int LogCount(const QString& line) const { return int(form->LogEntries().count(line)); }

    std::filesystem::path dir;
    // Opening the device again starts this file over, so after several tracks it holds the last
    // one.
    std::string capture;
    std::unique_ptr<TForm1> form;
    QStringList boxes;
};

TEST_F(WindowPlayback, AddedSongPlaysByteIdenticalWithItsLog) {
    // Longer than one playback buffer, so the buffer has to be refilled, and ending inside a
    // block. With buffer and block sizes in whole 4-byte frames, the 999 bytes are 249 frames and
    // 3 bytes over.
    const auto samples = PatternBytes(PLAYBACK_BUFFER_SIZE + 3 * OUTPUT_BLOCK_SIZE + 999);
    const std::string path = Song("one.wav", samples);
    Add(path);
    EXPECT_EQ(form->player.playlist().Count(), 1);
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 1);
    EXPECT_EQ(form->StringGrid2->Cell(1, 1).toStdString(), path);
    EXPECT_EQ(form->StringGrid2->Cell(1, 2), QStringLiteral("wav"));

    form->Button6->click();
    ASSERT_TRUE(RunUntil([&] { return LogCount(QStringLiteral("StopPlayBackTest complete")); }));
    // The data's trailing part of a frame is not played.
    EXPECT_EQ(CaptureData(capture),
              std::vector<uint8_t>(samples.begin(), samples.end() - long(samples.size() % 4)));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(form->Edit4->text(), QStringLiteral("0 : 3"));

    const QStringList log = form->LogEntries();
    const QStringList inOrder = {QStringLiteral("+File Open"),
                                 QStringLiteral(" freq=44100"),
                                 QStringLiteral("nPlaybackFileLen ") +
                                     QString::number(samples.size()),
                                 QStringLiteral("AllocBuffer"),
                                 QStringLiteral("StartPlayBackTest complete"),
                                 QStringLiteral("Into StopPlayBackTest  at case USR_OUTBLOCK"),
                                 QStringLiteral("StopPlayBackTest complete")};
    // Each search starts at the previous match, so other entries may lie between but the order
    // must hold. The assertion also keeps a failed search's -1 from becoming the next start. The
    // lines all differ, so no entry can serve for two of them.
    qsizetype at = 0;
    for (const QString& line : inOrder) {
        at = log.indexOf(line, at);
        ASSERT_GE(at, 0) << "missing or out of order: " << line.toStdString();
    }
}

TEST_F(WindowPlayback, TheNextSongStartsWhenATrackEndsAndTheLastStays) {
    // The lengths differ, 2 blocks and 10 bytes against 5 blocks, so the capture shows which song
    // it holds.
    const auto first = PatternBytes(OUTPUT_BLOCK_SIZE * 2 + 10, 1);
    const auto second = PatternBytes(OUTPUT_BLOCK_SIZE * 5, 2);
    Add(Song("a.wav", first));
    Add(Song("b.wav", second));
    // Starts from the first entry, whatever adding the second song left selected.
    form->player.playlist().nPlaylistCurrent = 1;
    form->Button6->click();
    ASSERT_TRUE(
        RunUntil([&] { return LogCount(QStringLiteral("StopPlayBackTest complete")) == 2; }));
    // The second track reopened the device, so the capture holds the second track.
    EXPECT_EQ(CaptureData(capture), second);
    // After the last song the selection stays on it and does not wrap to the first.
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 2);
    // Lets pending events run first, so the timer is checked once the end of the track has been
    // dealt with.
    QApplication::processEvents();
    EXPECT_FALSE(form->Timer1->isActive());
}

TEST_F(WindowPlayback, StopDuringPlaybackDoesNotAdvance) {
    // Four buffers long, so that the track is still under way when the clicks below come, with no
    // wait between them.
    Add(Song("a.wav", PatternBytes(PLAYBACK_BUFFER_SIZE * 4)));
    // Gives the player something to advance to; with a single song a wrong advance could go
    // unseen.
    Add(Song("b.wav", PatternBytes(1000)));
    form->player.playlist().nPlaylistCurrent = 1;
    form->Button6->click();
    form->Button6->click(); // already playing: nothing is opened again
    EXPECT_EQ(LogCount(QStringLiteral("+File Open")), 1);
    form->Button7->click();
    ASSERT_TRUE(RunUntil([&] { return LogCount(QStringLiteral("StopPlayBackTest complete")); }));
    // An advance still queued would happen here, before the selection is checked.
    QApplication::processEvents();
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 1);
    EXPECT_FALSE(form->Timer1->isActive());
    // The blank at the end belongs to the entry, as whole entries are compared.
    EXPECT_EQ(LogCount(QStringLiteral("STOP key was Clicked ")), 1);
}

TEST_F(WindowPlayback, SongOfAnotherKindIsNotAdded) {
    std::ofstream(dir / "notes.txt") << "not music";
    Add((dir / "notes.txt").string());
    EXPECT_EQ(form->player.playlist().Count(), 0);
    // With no song accepted the selection stays 0, and PLAY warns as it does on an empty list.
    EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 0);
    form->Button6->click();
    EXPECT_EQ(form->LogEntries().last(), QStringLiteral("warning: there is no music list"));
}

// A 12 kHz low-pass band, legal at 44.1 kHz and not at 22.05 kHz: the 22.05 kHz track plays
// as if the band were not there, the next 44.1 kHz track with the band again.
TEST_F(WindowPlayback, ABandTheNextTracksRateCannotHoldIsBypassedForThatTrack) {
    const std::string peaking = "[EQ2]\ndB=1\ngain=4\nfrequecny=1000\nq=1.2\nftype=5\n";
    // Half the sample rate is the limit of what a track can hold: 22050 Hz at 44.1 kHz, above the
    // 12000 of this band, but 11025 Hz at 22.05 kHz, below it.
    const std::string lowPass = "[EQ1]\ndB=6\nfrequecny=12000\nq=0.707\nftype=1\n";
    std::ofstream(dir / "korvel.INI", std::ios::app) << lowPass << peaking;
    // The form from SetUp was built before the bands were appended, so a new one has to read them.
    // Its hooks start afresh, hence the message box is set again.
    form = std::make_unique<TForm1>(nullptr, dir / "korvel.INI");
    form->messageBox = [this](const QString& text, const QString& caption) {
        boxes << caption + ": " + text;
    };
    // All three songs carry these samples, so differences in the output come from the rate and the
    // bands alone.
    const auto samples = PatternBytes(OUTPUT_BLOCK_SIZE * 3 + 100, 3);
    Add(Song("a.wav", samples));
    Add(Song("b.wav", samples, 22050));
    form->player.playlist().nPlaylistCurrent = 1;
    form->Button6->click();
    ASSERT_TRUE(
        RunUntil([&] { return LogCount(QStringLiteral("StopPlayBackTest complete")) == 2; }));
    const QString warning = QStringLiteral(
        "warning: band 1 (12000 Hz) is above what LPF can do at 22050 Hz; the band is bypassed");
    EXPECT_EQ(LogCount(warning), 1);
    // Computes what the given bands make of the samples at a rate, apart from the player. Each
    // call overwrites the reference file, so the result depends on its own text only.
    const auto reference = [&](const std::string& text, int rate) {
        std::ofstream(dir / "reference.INI") << text;
        return Equalized(dir / "reference.INI", rate, samples);
    };
    const auto without = reference(peaking, 22050);
    // The capture holds the second track, b.wav, which must match the peaking band alone.
    EXPECT_EQ(CaptureData(capture), without);

    Add(Song("c.wav", samples));
    // Entry 3 is c.wav, the last, so one more ending completes the run; the log keeps the two
    // earlier ones, hence the count of 3 below.
    form->player.playlist().nPlaylistCurrent = 3;
    form->Button6->click();
    ASSERT_TRUE(
        RunUntil([&] { return LogCount(QStringLiteral("StopPlayBackTest complete")) == 3; }));
    // Still the one warning from b.wav: the band fits again at 44.1 kHz.
    EXPECT_EQ(LogCount(warning), 1);
    const auto with = reference(lowPass + peaking, 44100);
    EXPECT_EQ(CaptureData(capture), with);
    // Proves that the low-pass changes these samples; otherwise the comparison above would hold
    // even with the band still bypassed.
    EXPECT_NE(with, reference(peaking, 44100));
    EXPECT_TRUE(boxes.isEmpty());
}

// Plays one song through a gain and three bands and expects the same bytes in two places, the
// capture device and outtest.wav. The expected bytes come from the same settings file, computed
// before the form exists.
TEST(WindowPlaybackEqualized, ArrivesAsTheChainComputesItAndIsWrittenAlongside) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("korvel-e2e-eq-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string capture = (dir / "capture.wav").string();
    const std::string ini = (dir / "korvel.INI").string();
    std::ofstream(ini) << "[AUDIO]\ndevice=capture:" << capture
                       << "\n[OUTPUT]\nfolder=" << dir.string() << "\n[GAIN]\ngain_adj=-1\n"
                       << "[EQ1]\ndB=6\nfrequecny=400\nq=0.707\nftype=1\n"
                       << "[EQ2]\ndB=1\ngain=-6\nfrequecny=3000\nq=1.2\nftype=5\n"
                       << "[EQ3]\ndB=1\ngain=4\nfrequecny=10000\nq=0.707\nftype=6\n";
    const auto samples = PatternBytes(PLAYBACK_BUFFER_SIZE + 3 * OUTPUT_BLOCK_SIZE + 4000);
    WavBytes w;
    w.Header(2, 44100, 16).Data(samples);
    const std::string song = (dir / "song.wav").string();
    w.Save(song);

    // The chain applied to the same samples, block by block, from a fresh set-up.
    const auto expected = Equalized(ini, 44100, samples);

    {
        // The inner block ends the form's life before the two files are read.
        TForm1 form(nullptr, ini);
        form.messageBox = [](const QString&, const QString&) {};
        form.openSongDialog = [&] { return QString::fromStdString(song); };
        form.Button5->click();
        // Set before PLAY, so that it applies from the first block of the track.
        form.CheckBox3->setChecked(true);
        form.Button6->click();
        RunUntil([&] {
            return form.LogEntries().contains(QStringLiteral("StopPlayBackTest complete"));
        });
    }
    const auto played = CaptureData(capture);
    EXPECT_EQ(played, expected);
    // Without this, a chain that changed nothing would pass, as played and expected would both
    // equal the source.
    EXPECT_NE(played, samples);
    EXPECT_EQ(CaptureData((dir / "outtest.wav").string()), played);
    // Reached after a failed comparison too, since EXPECT does not leave the test.
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace korvel
