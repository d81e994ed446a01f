#pragma once
// A real PipeWire sound server of the test's own, headless: pipewire, wireplumber and
// pipewire-pulse with their own runtime folder and configuration, on the test's private session
// bus, with one null sink ("korvel-null") and no devices. Clients reach it through Environment();
// ALSA's "pipewire" PCM (Debian's pipewire-alsa) and "pulse" PCM (libasound2-plugins, through
// pipewire-pulse) play into it, and pw-record records the sink. It can be killed and started
// again, as an upgrade or a user-service restart does.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace korvel::test {

class PipeWireServer {
public:
    static constexpr const char* kSink = "korvel-null";

    // Empty when the programs and the ALSA plug-in are installed; otherwise the one-line reason
    // to skip.
    static std::string Missing() {
        for (const char* program :
             {"pipewire", "wireplumber", "pipewire-pulse", "pw-record", "pw-dump"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                return std::string(program) +
                       " is not installed (Debian packages pipewire, pipewire-bin, wireplumber, "
                       "pipewire-pulse); the tests against a real sound server are skipped";
            }
        }
        for (const char* plugin : {"50-pipewire.conf", "50-pulseaudio.conf"}) {
            if (!std::filesystem::exists(std::filesystem::path("/usr/share/alsa/alsa.conf.d") /
                                         plugin)) {
                return std::string("the ALSA plug-in ") + plugin +
                       " is not installed (Debian packages pipewire-alsa, libasound2-plugins); "
                       "the tests against a real sound server are skipped";
            }
        }
        return {};
    }

    // Prepares the folders under `dir`, on the session bus at `busAddress`; Start() runs it.
    PipeWireServer(const std::filesystem::path& dir, const QString& busAddress) : dir_(dir) {
        namespace fs = std::filesystem;
        const fs::path runtime = dir_ / "runtime";
        const fs::path conf = dir_ / "config" / "pipewire" / "pipewire.conf.d";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all); // as the user's runtime folder is
        fs::create_directories(conf);
        std::ofstream(conf / "korvel-null.conf")
            << "context.objects = [\n  { factory = adapter\n    args = { factory.name = "
               "support.null-audio-sink node.name = \""
            << kSink
            << "\" media.class = \"Audio/Sink\" audio.position = [ FL FR ] object.linger = true "
               "} }\n]\n";
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"),
                    QString::fromStdString((dir_ / "config").string()));
        env_.insert(QStringLiteral("HOME"), QString::fromStdString((dir_ / "home").string()));
        env_.insert(QStringLiteral("XDG_STATE_HOME"),
                    QString::fromStdString((dir_ / "state").string()));
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env_.remove(QStringLiteral("PIPEWIRE_REMOTE"));
        env_.remove(QStringLiteral("PIPEWIRE_RUNTIME_DIR"));
    }
    ~PipeWireServer() { Kill(); }
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    // Starts the server and the session manager; true once the sink is there and the session
    // manager is connected (it links new streams to the sink), else Error() says why.
    bool Start() {
        ++starts_;
        for (QProcess* p : {&pipewire_, &wireplumber_, &pulse_}) {
            p->setProcessEnvironment(env_);
            p->setProcessChannelMode(QProcess::MergedChannels);
        }
        pipewire_.setStandardOutputFile(Log("pipewire"));
        wireplumber_.setStandardOutputFile(Log("wireplumber"));
        pulse_.setStandardOutputFile(Log("pipewire-pulse"));
        pipewire_.start(QStringLiteral("pipewire"), {});
        if (!Until([this] { return Dump().contains(kSink); })) {
            return Fail("pipewire did not bring up its null sink");
        }
        wireplumber_.start(QStringLiteral("wireplumber"), {});
        if (!Until([this] { return Dump().contains("\"WirePlumber\""); })) {
            return Fail("wireplumber did not connect");
        }
        pulse_.start(QStringLiteral("pipewire-pulse"), {});
        const std::filesystem::path socket =
            env_.value(QStringLiteral("XDG_RUNTIME_DIR")).toStdString() + "/pulse/native";
        if (!Until([&] { return std::filesystem::exists(socket); })) {
            return Fail("pipewire-pulse did not open its socket");
        }
        return true;
    }
    // Ends both at once, with no chance to say goodbye to their clients.
    void Kill() {
        for (QProcess* p : {&pulse_, &wireplumber_, &pipewire_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

    // What a client of this server needs in its environment.
    const QProcessEnvironment& Environment() const { return env_; }
    // pw-dump's description of every object, as JSON; empty when the server does not answer.
    QByteArray Dump() const {
        QProcess dump;
        dump.setProcessEnvironment(env_);
        dump.start(QStringLiteral("pw-dump"), {});
        if (!dump.waitForFinished(10000)) {
            dump.kill();
            dump.waitForFinished();
            return {};
        }
        return dump.exitCode() == 0 ? dump.readAllStandardOutput() : QByteArray();
    }
    const std::string& Error() const { return error_; }

private:
    QString Log(const char* program) const {
        return QString::fromStdString(
            (dir_ / (std::string(program) + std::to_string(starts_) + ".log")).string());
    }
    // Polls for at most fifteen seconds while the server runs.
    template <class Done> bool Until(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < until &&
               pipewire_.state() != QProcess::NotRunning) {
            if (done()) {
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    }
    bool Fail(const std::string& what) {
        error_ = what;
        for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse"}) {
            std::ifstream in(Log(program).toStdString());
            error_ += std::string("\n--- ") + program + ":\n" +
                      std::string(std::istreambuf_iterator<char>(in), {});
        }
        Kill();
        return false;
    }

    std::filesystem::path dir_;
    QProcessEnvironment env_;
    QProcess pipewire_;
    QProcess wireplumber_;
    QProcess pulse_;
    int starts_ = 0;
    std::string error_;
};

} // namespace korvel::test
