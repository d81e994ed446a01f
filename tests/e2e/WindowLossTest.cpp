// A real korvel on a real X server (Xvfb) whose window is taken away under it: the window
// destroyed as xdotool's windowclose (or a window manager's kill) does it, or the X server
// ending. Each runs the close as an exit signal does: the settings are saved and the process ends.
#include "settings/IniFile.h"
#include "support/EventLoop.h"

#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::RunUntil;

class WindowLoss : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
            }
        }
        dir = fs::temp_directory_path() /
              ("korvel-window-loss-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        for (QProcess* p : {&korvel, &server}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        }
        fs::remove_all(dir);
    }

    // A server of its own on a free display, which it names once it takes connections. It does
    // not reset when its last client leaves: the xdotool searches come and go before the program
    // connects, and a connection during a reset is refused.
    void StartServer() {
        // The last case's server gone first: one still ending unlinks the socket of a new
        // server on its display number, and nothing can connect to that one.
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            ASSERT_TRUE(server.waitForFinished(20000)) << "the last X server does not end";
        }
        server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-nolisten", "tcp", "-noreset",
                                              "-screen", "0", "1366x768x24"});
        ASSERT_TRUE(RunUntil([&] {
            server.waitForReadyRead(1);
            return server.canReadLine() || server.state() == QProcess::NotRunning;
        }));
        display = QLatin1Char(':') + QString::fromLatin1(server.readLine()).trimmed();
        ASSERT_NE(display, QStringLiteral(":"));
    }
    // The program's own copy beside a settings file of the test's, on the server's display; the
    // window once it is mapped.
    void Launch(const char* program, const QString& scriptedBox = {}) {
        const fs::path copy = dir / fs::path(program).filename();
        fs::copy_file(fs::path(KORVEL_BINARY_DIR) / program, copy);
        std::ofstream(dir / "korvel.INI")
            << "[AUDIO]\ndevice=null\n[OUTPUT]\nfolder=" << dir.string() << "\n";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!scriptedBox.isEmpty()) {
            env.insert(QStringLiteral("KORVEL_SCRIPTED_BOX"), scriptedBox);
        }
        korvel.setProcessEnvironment(env);
        korvel.start(QString::fromStdString(copy.string()), {});
        ASSERT_TRUE(RunUntil([&] {
            window = Tool({"search", "--onlyvisible", "--pid", QString::number(korvel.processId())})
                         .trimmed();
            return !window.isEmpty() || korvel.state() == QProcess::NotRunning;
        }));
        ASSERT_FALSE(window.isEmpty()) << korvel.readAllStandardError().toStdString();
    }
    QString Tool(const QStringList& args) const {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"), args);
        xdotool.waitForFinished();
        return QString::fromLocal8Bit(xdotool.readAllStandardOutput());
    }
    bool Ended() {
        return RunUntil([&] {
            korvel.waitForFinished(1);
            return korvel.state() == QProcess::NotRunning;
        });
    }

    fs::path dir;
    QProcess server;
    QProcess korvel;
    QString display;
    QString window;
};

TEST_F(WindowLoss, TheCloseRunsAndTheSettingsAreSaved) {
    const struct {
        const char* program;
        const char* box; // KORVEL_SCRIPTED_BOX
        bool serverEnds; // else the window is destroyed
        int exitCode;    // Qt's own 1 when the server went
        bool allSaved;
    } cases[] = {
        {"src/app/korvel", "", false, 0, true},
        {"src/app/korvel", "", true, 1, true},
        // No window is left to correct the box in: the end saves up to it and says so.
        {"tests/e2e/korvel_scripted", "Edit9=x", false, 1, false},
        {"tests/e2e/korvel_scripted", "Edit9=x", true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.program << " " << c.box << " " << c.serverEnds);
        StartServer();
        Launch(c.program, QLatin1String(c.box));
        if (c.serverEnds) {
            server.terminate();
        } else {
            Tool({"windowclose", window});
        }
        ASSERT_TRUE(Ended()) << "left running without its window";
        const std::string errors = korvel.readAllStandardError().toStdString();
        EXPECT_EQ(korvel.exitStatus(), QProcess::NormalExit) << errors;
        EXPECT_EQ(korvel.exitCode(), c.exitCode) << errors;
        const IniFile ini(dir / "korvel.INI");
        EXPECT_TRUE(ini.ValueExists("EQ3", "dB")) << "the close saved";
        EXPECT_EQ(ini.ValueExists("EQ4", "dB"), c.allSaved);
        EXPECT_EQ(ini.ValueExists("URL", "adress2"), c.allSaved);
        EXPECT_EQ(errors.find("EQ4: this box and the settings after it are not saved.") !=
                      std::string::npos,
                  !c.allSaved)
            << errors;
        server.kill();
        server.waitForFinished();
        fs::remove(dir / fs::path(c.program).filename());
    }
}

} // namespace
} // namespace korvel
