// Two real korvel processes on a private session bus: the first plays its command line's song,
// a second start hands it another one, and the sound menu's Quit closes it as the window's close
// does (the settings are saved).
#include "PrivateBus.h"
#include "settings/IniFile.h"
#include "support/EventLoop.h"
#include "support/WavBytes.h"

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::RunUntil;

// Runs two copies of the program as separate processes that can meet only on the private bus, and
// watches them from a third side with bus messages. SetUp gives them one folder with the program,
// its settings and two songs; Launch starts a process there, Player polls what the first one
// reports and Finished waits for an exit. The processes share that folder, so TearDown ends both
// before removing it.
class DesktopSession : public testing::Test {
protected:
    void SetUp() override {
        if (!bus.Ready()) {
            GTEST_SKIP() << bus.Reason();
        }
        dir = fs::temp_directory_path() / ("korvel-session-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The program's own copy, so that korvel.INI beside it is the test's.
        fs::copy_file(fs::path(KORVEL_BINARY_DIR) / "src/app/korvel", dir / "korvel");
        std::ofstream(dir / "korvel.INI")
            << "[AUDIO]\ndevice=null\n[OUTPUT]\nfolder=" << dir.string() << "\n";
        for (const char* name : {"first.wav", "second.wav"}) {
            test::WavBytes w;
            // Thirty seconds, 44100 * 4 * 30 = 5,292,000 bytes, so that a song does not run out
            // while the test is still asking about it.
            w.Header(2, 44100, 16).Data(test::PatternBytes(44100 * 4 * 30));
            w.Save((dir / name).string());
        }
    }
    void TearDown() override {
        for (QProcess* p : {&first, &second}) {
            // Reached with a process still running when a check failed midway; a test that passes
            // has seen both exit.
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        }
        fs::remove_all(dir);
    }
    void Launch(QProcess& process, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both processes must get the same address, or the second would not find the first.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
        process.setProcessEnvironment(env);
        // Lets the tests pass bare file names such as first.wav.
        process.setWorkingDirectory(QString::fromStdString(dir.string()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QString::fromStdString((dir / "korvel").string()), args);
    }
    bool Finished(QProcess& process) {
        return RunUntil([&] {
            // Waits 1 ms at most and lets QProcess notice the exit; the result is false if
            // RunUntil gives up first.
            process.waitForFinished(1);
            return process.state() == QProcess::NotRunning;
        });
    }
    // Returns the client's output uncut, so callers search it for a piece of text. Before the
    // player is on the bus that text is simply not there, which makes this fit for polling.
    QString Player(const QString& property) const {
        return bus
            .Send({"--dest=org.mpris.MediaPlayer2.korvel", "/org/mpris/MediaPlayer2",
                   "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                   "string:" + property})
            .output;
    }

    test::PrivateBus bus;
    fs::path dir;
    QProcess first;
    QProcess second;
};

TEST_F(DesktopSession, ASecondStartReachesTheFirstAndQuitSavesIt) {
    Launch(first, {"first.wav"});
    // Also covers the start-up: it holds only once the process has joined the bus and its song
    // plays.
    ASSERT_TRUE(RunUntil([&] { return Player("PlaybackStatus").contains("\"Playing\""); }))
        << first.readAll().toStdString();
    EXPECT_TRUE(Player("Metadata").contains("first.wav"));

    Launch(second, {"second.wav"});
    // The second process has to end by itself, with code 0, after handing over its file.
    ASSERT_TRUE(Finished(second));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    // Polled, because the first process may change songs only after the second has gone.
    EXPECT_TRUE(RunUntil([&] { return Player("Metadata").contains("second.wav"); }));
    EXPECT_EQ(first.state(), QProcess::Running);

    const auto quit = bus.Send({"--dest=org.mpris.MediaPlayer2.korvel", "/org/mpris/MediaPlayer2",
                                "org.mpris.MediaPlayer2.Quit"});
    EXPECT_EQ(quit.exitCode, 0) << quit.output.toStdString();
    // The answer to Quit can come before the process ends, and the settings may be read only after
    // that.
    ASSERT_TRUE(Finished(first));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // SetUp wrote no EQ9 section, so this key can only come from the player saving its settings.
    EXPECT_TRUE(IniFile(dir / "korvel.INI").ValueExists("EQ9", "YI2")) << "the close saved";
}

} // namespace
} // namespace korvel
