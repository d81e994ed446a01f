// A real korvel process ended by a signal, as logout, shutdown, kill or Ctrl+C end it: the close
// sequence runs, so the settings are saved and an open simultaneous-write file is finished.
#include "settings/IniFile.h"
#include "support/CaptureFile.h"
#include "support/WavBytes.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls until the condition holds or 20 s pass.
template <class Done> bool WaitFor(Done done) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Whether the process has a handler for the signal (SigCgt of /proc/PID/status).
bool Catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (signal - 1)) & 1;
        }
    }
    return false;
}

class ExitSignal : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("korvel-exit-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        fs::remove_all(dir);
    }

    // Copies the program into the test's folder, so korvel.INI beside it is the test's own; its
    // standard error goes to stderr.txt there.
    void Launch(const fs::path& program, const std::string& ini,
                const std::vector<std::string>& args = {}, const std::string& environment = {}) {
        const fs::path copy = dir / program.filename();
        fs::copy_file(program, copy);
        std::ofstream(dir / "korvel.INI") << ini;
        std::vector<std::string> argv{copy.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> rawArgs;
        for (std::string& a : argv) {
            rawArgs.push_back(a.data());
        }
        rawArgs.push_back(nullptr);
        // The test's own environment (QT_QPA_PLATFORM=offscreen) and the extra variable.
        std::string extra = environment;
        std::vector<char*> rawEnv;
        for (char** e = environ; *e != nullptr; ++e) {
            rawEnv.push_back(*e);
        }
        if (!extra.empty()) {
            rawEnv.push_back(extra.data());
        }
        rawEnv.push_back(nullptr);
        const std::string errors = (dir / "stderr.txt").string();
        // Only async-signal-safe calls between fork and exec.
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDERR_FILENO);
            ::execve(rawArgs[0], rawArgs.data(), rawEnv.data());
            ::_exit(127);
        }
        ASSERT_TRUE(WaitFor([&] { return Catches(pid, SIGTERM); })) << "no signal handler";
    }
    // The exit status, or -1 when the process did not end by itself.
    int EndWith(int signal) {
        ::kill(pid, signal);
        int status = 0;
        const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            return -1;
        }
        pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string Stderr() const {
        std::ifstream in(dir / "stderr.txt");
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir;
    pid_t pid = 0;
};

TEST_F(ExitSignal, EachExitSignalSavesTheSettings) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        Launch(fs::path(KORVEL_BINARY_DIR) / "src/app/korvel",
               "[AUDIO]\ndevice=null\n[OUTPUT]\nfolder=" + dir.string() + "\n");
        EXPECT_EQ(EndWith(signal), 0);
        const IniFile ini(dir / "korvel.INI");
        EXPECT_TRUE(ini.ValueExists("EQ9", "YI2"));
        EXPECT_TRUE(ini.ValueExists("URL", "adress2"));
        EXPECT_EQ(ini.ReadString("AUDIO", "device", ""), "null");
        fs::remove(dir / "korvel");
    }
}

// A write to a peer that went away (the X server ended, a closed socket) raises SIGPIPE: it must
// not kill the player before its close has saved.
TEST_F(ExitSignal, ABrokenPipeEndsNothing) {
    Launch(fs::path(KORVEL_BINARY_DIR) / "src/app/korvel",
           "[AUDIO]\ndevice=null\n[OUTPUT]\nfolder=" + dir.string() + "\n");
    ::kill(pid, SIGPIPE);
    EXPECT_EQ(EndWith(SIGTERM), 0);
    EXPECT_TRUE(IniFile(dir / "korvel.INI").ValueExists("EQ9", "YI2"));
}

TEST_F(ExitSignal, SigtermDuringPlaybackFinishesTheSimultaneousWriteFile) {
    const fs::path song = dir / "song.wav";
    test::WavBytes w;
    w.Header(2, 44100, 16).Data(test::PatternBytes(44100 * 4 * 20));
    w.Save(song.string());
    const fs::path outtest = dir / "outtest.wav";
    Launch(fs::path(KORVEL_BINARY_DIR) / "tests/e2e/korvel_scripted",
           "[AUDIO]\ndevice=capture:" + (dir / "capture.wav").string() +
               "\npaced=1\n[OUTPUT]\nfolder=" + dir.string() + "\n",
           {song.string()});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(outtest) && fs::file_size(outtest) > 46; }));

    EXPECT_EQ(EndWith(SIGTERM), 0);
    const size_t size = fs::file_size(outtest);
    EXPECT_GT(size, 46u);
    EXPECT_EQ(test::CaptureData(outtest.string()).size(), size - 46)
        << "the header holds the length";
    EXPECT_LT(size, 44100u * 4 * 20) << "stopped, not played to the end";
    EXPECT_TRUE(IniFile(dir / "korvel.INI").ValueExists("URL", "adress2"));
}

// A box that does not convert: the first signal's close saves up to it and keeps the window with
// its error box open; Ctrl+C then ends the program with what could be saved, and says what not.
TEST_F(ExitSignal, ABadBoxKeepsTheWindowAtTheFirstSignalAndTheSecondEndsIt) {
    Launch(fs::path(KORVEL_BINARY_DIR) / "tests/e2e/korvel_scripted",
           "[AUDIO]\ndevice=null\n[OUTPUT]\nfolder=" + dir.string() + "\n", {},
           "KORVEL_SCRIPTED_BOX=Edit9=x");
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return IniFile(dir / "korvel.INI").ValueExists("EQ3", "dB"); }));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the window stays after the first";

    EXPECT_EQ(EndWith(SIGINT), 1);
    const IniFile ini(dir / "korvel.INI");
    EXPECT_TRUE(ini.ValueExists("EQ3", "dB"));
    EXPECT_FALSE(ini.ValueExists("EQ4", "dB"));
    EXPECT_NE(Stderr().find("korvel: 'x' is not a valid integer value. EQ4: this box and the "
                            "settings after it are not saved.\n"),
              std::string::npos)
        << Stderr();
}

} // namespace
} // namespace korvel
