// The real korvel playing through a real PipeWire server of the test's own (headless, a null
// sink, its own runtime folder and session bus), through ALSA's "pipewire" or "pulse" PCM by name
// (never "default"), recorded with pw-record. The server is killed while a track plays:
// restarted, the audio comes back; not restarted, the player stops with a message naming the
// device. While the server is away the player waits, it does not spin. Without PipeWire the tests
// skip, unless KORVEL_REQUIRE_TEST_DATA=1 (as CI sets) makes that a failure.
#include "PrivateBus.h"
#include "support/EventLoop.h"
#include "support/PipeWireServer.h"
#include "support/TempDir.h"
#include "support/TestData.h"
#include "support/WavBytes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::RunUntil;

// 60 s of a 440 Hz tone at 48 kHz, 16-bit stereo: loud enough to tell from silence.
void WriteTone(const fs::path& path) {
    constexpr uint32_t rate = 48000;
    std::vector<uint8_t> data;
    data.reserve(size_t(rate) * 60 * 4);
    for (uint32_t i = 0; i < rate * 60; ++i) {
        const auto v = int16_t(std::lrint(9000 * std::sin(2 * M_PI * 440 * i / rate)));
        for (int channel = 0; channel < 2; ++channel) {
            data.push_back(uint8_t(v));
            data.push_back(uint8_t(uint16_t(v) >> 8));
        }
    }
    test::WavBytes w;
    w.Header(2, rate, 16).Data(data);
    w.Save(path.string());
}

// pw-record on the null sink, into a WAV file; tells when sound (not silence) has arrived.
class Recording {
public:
    Recording(const test::PipeWireServer& server, fs::path path) : path_(std::move(path)) {
        record_.setProcessEnvironment(server.Environment());
        record_.setProcessChannelMode(QProcess::ForwardedChannels);
        record_.start(QStringLiteral("pw-record"),
                      {QStringLiteral("--target"), QLatin1String(test::PipeWireServer::kSink),
                       QStringLiteral("--rate"), QStringLiteral("48000"),
                       QStringLiteral("--channels"), QStringLiteral("2"),
                       QStringLiteral("--format"), QStringLiteral("s16"),
                       QString::fromStdString(path_.string())});
    }
    ~Recording() {
        record_.kill();
        record_.waitForFinished();
    }

    // Whether a sample louder than silence has been recorded since the last call.
    bool Heard() {
        std::ifstream in(path_, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        if (!data_) {
            const std::string head(bytes.begin(),
                                   bytes.begin() + std::min<size_t>(bytes.size(), 512));
            const size_t at = head.find("data");
            if (at == std::string::npos) {
                return false;
            }
            data_ = at + 8;
            scanned_ = *data_;
        }
        bool loud = false;
        for (; scanned_ + 1 < bytes.size(); scanned_ += 2) {
            const auto v = int16_t(uint8_t(bytes[scanned_]) | uint8_t(bytes[scanned_ + 1]) << 8);
            loud = loud || std::abs(v) > 2000;
        }
        return loud;
    }

private:
    fs::path path_;
    QProcess record_;
    std::optional<size_t> data_;
    size_t scanned_ = 0;
};

class SoundServer : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = test::PipeWireServer::Missing(); !missing.empty()) {
            if (test::TestDataRequired()) {
                FAIL() << missing;
            }
            GTEST_SKIP() << missing;
        }
        ASSERT_TRUE(bus_.Ready()) << bus_.Reason();
        server_.emplace(dir_.path() / "pw", bus_.Address());
        ASSERT_TRUE(server_->Start()) << server_->Error();
        fs::copy_file(fs::path(KORVEL_BINARY_DIR) / "src/app/korvel", dir_.path() / "korvel");
        WriteTone(dir_.path() / "tone.wav");
    }
    void TearDown() override {
        if (player_.state() != QProcess::NotRunning) {
            player_.kill();
            player_.waitForFinished();
        }
    }

    // Starts korvel on the tone through the ALSA PCM named so; true once the sink records it.
    bool PlayTone(Recording& recording, const std::string& pcm = "pipewire") {
        std::ofstream(dir_.path() / "korvel.INI")
            << "[AUDIO]\ndevice=alsa:" << pcm << "\n[OUTPUT]\nfolder=" << dir_.path().string()
            << "\n";
        player_.setProcessEnvironment(server_->Environment());
        player_.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
        player_.setProcessChannelMode(QProcess::MergedChannels);
        player_.start(QString::fromStdString((dir_.path() / "korvel").string()),
                      {QStringLiteral("tone.wav")});
        return RunUntil([&] { return recording.Heard(); }, 30s);
    }
    // What the player has printed so far.
    const std::string& Output() {
        output_ += player_.readAll().toStdString();
        return output_;
    }
    bool Says(const std::string& text) { return Output().find(text) != std::string::npos; }
    // The player's processor time so far, user and system, from /proc/<pid>/stat.
    std::chrono::milliseconds ProcessorTime() const {
        std::ifstream in("/proc/" + std::to_string(player_.processId()) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long long utime = 0;
        long long stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) {
                utime = std::stoll(field);
            } else if (i == 15) {
                stime = std::stoll(field);
            }
        }
        return std::chrono::milliseconds((utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK));
    }
    // The player's share of one processor while the server is away for `outage`.
    double LoadDuring(std::chrono::milliseconds outage) {
        const std::chrono::milliseconds before = ProcessorTime();
        const auto start = Clock::now();
        RunUntil([&] { return player_.state() == QProcess::NotRunning; }, outage);
        const auto wall = std::chrono::duration<double>(Clock::now() - start).count();
        return std::chrono::duration<double>(ProcessorTime() - before).count() / wall;
    }
    QString Status() const {
        return bus_
            .Send({"--dest=org.mpris.MediaPlayer2.korvel", "/org/mpris/MediaPlayer2",
                   "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                   "string:PlaybackStatus"})
            .output;
    }

    test::TempDir dir_;
    test::PrivateBus bus_;
    std::optional<test::PipeWireServer> server_;
    QProcess player_;
    std::string output_;
};

// The mixer shows the stream as the player's own, not "PipeWire ALSA [korvel]", through either
// of the sound-server PCMs.
TEST_F(SoundServer, TheStreamCarriesThePlayersNameIconAndRole) {
    for (const char* pcm : {"pipewire", "pulse"}) {
        SCOPED_TRACE(pcm);
        Recording recording(*server_, dir_.path() / (std::string(pcm) + ".wav"));
        ASSERT_TRUE(PlayTone(recording, pcm)) << Output();
        QJsonObject stream;
        for (const QJsonValue& object : QJsonDocument::fromJson(server_->Dump()).array()) {
            const QJsonObject props =
                object[QLatin1String("info")][QLatin1String("props")].toObject();
            if (props[QLatin1String("media.class")] == QLatin1String("Stream/Output/Audio")) {
                stream = props;
            }
        }
        ASSERT_FALSE(stream.isEmpty()) << "no playback stream in pw-dump";
        EXPECT_EQ(stream[QLatin1String("application.name")].toString(), QStringLiteral("Korvel"));
        EXPECT_EQ(stream[QLatin1String("application.icon-name")].toString(),
                  QStringLiteral("org.korvel.Korvel"));
        EXPECT_EQ(stream[QLatin1String("media.role")].toString(), QStringLiteral("Music"));
        player_.kill();
        player_.waitForFinished();
    }
}

// An upgrade restarts the server within seconds: the player waits without spinning and plays on
// once it is back.
TEST_F(SoundServer, PlayingResumesWhenTheServerComesBack) {
    for (const std::string pcm : {"pipewire", "pulse"}) {
        SCOPED_TRACE(pcm);
        const std::string device = "ALSA output \"" + pcm + "\"";
        {
            Recording before(*server_, dir_.path() / ("before-" + pcm + ".wav"));
            ASSERT_TRUE(PlayTone(before, pcm)) << Output();
        }
        server_->Kill();
        // Off the reopening beat, so that the return falls between two attempts.
        const double load = LoadDuring(3500ms);
        ASSERT_EQ(player_.state(), QProcess::Running) << Output();
        EXPECT_LT(load, 0.05) << "the player's processor share while the server was away";
        std::cout << "[ measured ] " << pcm << ": processor share during the outage: " << load * 100
                  << " %\n";
        EXPECT_TRUE(Says(device + " failed")) << Output();

        const auto restarted = Clock::now();
        ASSERT_TRUE(server_->Start()) << server_->Error();
        const auto back = Clock::now(); // the sink is there and the session manager links streams
        Recording after(*server_, dir_.path() / ("after-" + pcm + ".wav"));
        ASSERT_TRUE(RunUntil([&] { return after.Heard(); }, 20s)) << Output();
        const auto resumed = std::chrono::duration<double>(Clock::now() - back).count();
        std::cout << "[ measured ] " << pcm << ": sound again " << resumed
                  << " s after the server was back, "
                  << std::chrono::duration<double>(Clock::now() - restarted).count()
                  << " s after it was started\n";
        EXPECT_LT(resumed, 2.0) << Output();
        EXPECT_TRUE(Says(device + " is back after")) << Output();
        EXPECT_TRUE(Status().contains("\"Playing\""));
        player_.kill();
        player_.waitForFinished();
    }
}

// The server does not come back: within 12 s the player stops, saying which device it lost, and
// it stays idle.
TEST_F(SoundServer, PlayingStopsWithAMessageWhenTheServerStaysAway) {
    {
        Recording before(*server_, dir_.path() / "before.wav");
        ASSERT_TRUE(PlayTone(before)) << Output();
    }
    server_->Kill();
    const auto gone = Clock::now();
    const double load = LoadDuring(9s);
    EXPECT_LT(load, 0.05) << "the player's processor share while the server was away";
    std::cout << "[ measured ] processor share during the outage: " << load * 100 << " %\n";
    const std::string given_up = "ALSA output \"pipewire\" did not come back within 10 s";
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(12s - (Clock::now() - gone));
    ASSERT_TRUE(RunUntil([&] { return Says(given_up); }, left)) << Output();
    std::cout << "[ measured ] message "
              << std::chrono::duration<double>(Clock::now() - gone).count()
              << " s after the server went\n";
    EXPECT_TRUE(RunUntil([&] { return Status().contains("\"Stopped\""); }, 5s));
    ASSERT_EQ(player_.state(), QProcess::Running);

    // The user starts the server again and presses play.
    ASSERT_TRUE(server_->Start()) << server_->Error();
    Recording again(*server_, dir_.path() / "again.wav");
    const auto play = bus_.Send({"--dest=org.mpris.MediaPlayer2.korvel", "/org/mpris/MediaPlayer2",
                                 "org.mpris.MediaPlayer2.Player.Play"});
    EXPECT_EQ(play.exitCode, 0) << play.output.toStdString();
    EXPECT_TRUE(RunUntil([&] { return again.Heard(); }, 20s)) << Output();
}

// Closing the player while the server is away (here by SIGTERM) does not wait for the attempts.
TEST_F(SoundServer, TheUserCanQuitDuringAnOutage) {
    {
        Recording before(*server_, dir_.path() / "before.wav");
        ASSERT_TRUE(PlayTone(before)) << Output();
    }
    server_->Kill();
    ASSERT_TRUE(RunUntil([&] { return Says("failed"); }, 5s)) << Output();
    ::kill(pid_t(player_.processId()), SIGTERM);
    ASSERT_TRUE(RunUntil([&] { return player_.state() == QProcess::NotRunning; }, 5s)) << Output();
    EXPECT_EQ(player_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player_.exitCode(), 0) << Output();
}

} // namespace
} // namespace korvel
