#pragma once
// Debian's icecast2 on 127.0.0.1, fed by ezstream with one MP3 file that it sends unchanged and
// starts over at its end: a real "HTTP/1.0 200 OK" stream server for the tests. Both run on a
// free port with a configuration and folders of their own. icecast2 refuses to run as root, so
// under root (as in CI) it runs as the user nobody; its folder is made open to that user.

#include <QByteArray>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace korvel::test {

class IcecastServer {
public:
    // Empty when the programs are installed; otherwise the one-line reason to skip.
    static std::string Missing() {
        for (const char* program : {"icecast2", "ezstream"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                return std::string(program) + " is not installed (Debian package " + program +
                       "); the tests against a real stream server are skipped";
            }
        }
        return {};
    }

    // Serves `mp3` at /live from `dir` (made here); check Running(), else Error() says why.
    IcecastServer(const std::filesystem::path& dir, const std::filesystem::path& mp3) : dir_(dir) {
        namespace fs = std::filesystem;
        fs::create_directories(dir_);
        // Open to icecast2's unprivileged user: it writes its logs here.
        fs::permissions(dir_, fs::perms::all);
        for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
            StartIcecast(); // another process may take the free port first: then try again
        }
        if (port_ == 0) {
            Fail("icecast2 did not start");
            return;
        }
        const fs::path config = dir_ / "ezstream.xml";
        std::ofstream(config)
            << "<ezstream>\n<servers><server><hostname>127.0.0.1</hostname><port>" << port_
            << "</port><password>korvel-source</password><tls>None</tls></server></servers>\n"
            << "<streams><stream><mountpoint>/live</mountpoint><format>MP3</format>"
            << "<stream_name>" << kStationName
            << "</stream_name></stream></streams>\n"
            // The titles are the test's, set through icecast2's admin interface.
            << "<metadata><no_updates>1</no_updates></metadata>\n<intakes><intake><type>file</"
               "type><filename>"
            << fs::absolute(mp3).string() << "</filename></intake></intakes>\n</ezstream>\n";
        // ezstream warns about a configuration, with its password, that others can read.
        fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
        ezstream_.setProcessChannelMode(QProcess::MergedChannels);
        ezstream_.setStandardOutputFile(QString::fromStdString((dir_ / "ezstream.out").string()));
        ezstream_.start(QStringLiteral("ezstream"), {QStringLiteral("-q"), QStringLiteral("-c"),
                                                     QString::fromStdString(config.string())});
        // The mount exists once ezstream is on it; until then icecast2 answers 404.
        if (!Until([this] { return ProbeStatusLine() == "HTTP/1.0 200 OK"; }, ezstream_)) {
            Fail("ezstream did not bring up /live");
        }
    }
    ~IcecastServer() {
        Stop(ezstream_);
        Stop(icecast_);
    }
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    // The icy-name of the mount.
    static constexpr const char* kStationName = "Korvel Test FM";

    // Sets the mount's stream title as a station's software does, through the admin interface;
    // false when icecast2 did not take it.
    bool SetTitle(const QString& title) const {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port_);
        if (!socket.waitForConnected(5000)) {
            return false;
        }
        const QByteArray song = QUrl::toPercentEncoding(title);
        socket.write("GET /admin/metadata?mount=/live&mode=updinfo&charset=UTF-8&song=" + song +
                     " HTTP/1.0\r\nAuthorization: Basic " +
                     QByteArray("admin:korvel-admin").toBase64() + "\r\n\r\n");
        QByteArray reply;
        while (!reply.contains("\r\n") && socket.waitForReadyRead(5000)) {
            reply += socket.readAll();
        }
        return reply.startsWith("HTTP/1.0 200") || reply.startsWith("HTTP/1.1 200");
    }
    // Ends ezstream: icecast2 then closes the mount and its listeners' connections.
    void StopSource() { Stop(ezstream_); }
    // Bytes icecast2 sent, header and body, to the finished listener with this user agent,
    // from its access log; -1 while there is no such line.
    long long BytesSentTo(const std::string& userAgent) const {
        std::ifstream in(dir_ / "access.log");
        const std::string agent = " \"" + userAgent + "\" ";
        for (std::string line; std::getline(in, line);) {
            const size_t request = line.find("\"GET ");
            const size_t status = line.find("\" 200 ", request);
            if (request != std::string::npos && status != std::string::npos &&
                line.find(agent) != std::string::npos) {
                return std::stoll(line.substr(status + 6));
            }
        }
        return -1;
    }
    bool Running() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    quint16 Port() const { return port_; }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/live").arg(port_); }

private:
    void StartIcecast() {
        quint16 port = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        const std::string folder = dir_.string();
        const std::filesystem::path config = dir_ / "icecast.xml";
        // burst-size: a new listener first gets up to this many of the bytes most recently
        // sent, from wherever icecast2's queue block starts (mid-frame), then the stream at the
        // source's pace; a listener more than queue-size behind is dropped.
        std::ofstream(config)
            << "<icecast>\n<location>loopback</location><admin>korvel@localhost</admin>\n"
            << "<limits><clients>8</clients><sources>1</sources><queue-size>524288</queue-size>"
            << "<burst-on-connect>1</burst-on-connect><burst-size>65536</burst-size>"
            << "<client-timeout>30</client-timeout><header-timeout>10</header-timeout>"
            << "<source-timeout>10</source-timeout></limits>\n"
            << "<authentication><source-password>korvel-source</source-password>"
            << "<admin-user>admin</admin-user><admin-password>korvel-admin</admin-password>"
            << "</authentication>\n<hostname>127.0.0.1</hostname>\n"
            << "<listen-socket><port>" << port
            << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
            << "<fileserve>0</fileserve>\n<paths><basedir>" << folder << "</basedir><logdir>"
            << folder << "</logdir><webroot>/usr/share/icecast2/web</webroot>"
            << "<adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
            << "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
            << "<loglevel>3</loglevel></logging>\n<security><chroot>0</chroot></security>\n"
            << "</icecast>\n";
        std::filesystem::permissions(
            config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                        std::filesystem::perms::group_read | std::filesystem::perms::others_read);
        QStringList command{QStringLiteral("icecast2"), QStringLiteral("-c"),
                            QString::fromStdString(config.string())};
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr) {
                return;
            }
            command = QStringList{QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                                  QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                                  QStringLiteral("--clear-groups")} +
                      command;
            command.prepend(QStringLiteral("setpriv"));
        }
        icecast_.setProcessChannelMode(QProcess::MergedChannels);
        icecast_.setStandardOutputFile(QString::fromStdString((dir_ / "icecast.out").string()));
        icecast_.start(command.takeFirst(), command);
        if (Until([&] { return Connects(port); }, icecast_)) {
            port_ = port;
        } else {
            Stop(icecast_);
        }
    }

    // Polls until done() holds, for at most ten seconds and while the process runs.
    template <class Done> static bool Until(Done done, QProcess& process) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        if (!process.waitForStarted(5000)) {
            return false;
        }
        while (std::chrono::steady_clock::now() < until) {
            if (done()) {
                return true;
            }
            if (process.state() == QProcess::NotRunning) {
                return false;
            }
            QThread::msleep(50);
        }
        return false;
    }
    static bool Connects(quint16 port) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(1000);
    }
    QByteArray ProbeStatusLine() const {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port_);
        if (!socket.waitForConnected(1000)) {
            return {};
        }
        socket.write("GET /live HTTP/1.0\r\n\r\n");
        QByteArray reply;
        while (!reply.contains("\r\n") && socket.waitForReadyRead(1000)) {
            reply += socket.readAll();
        }
        return reply.left(reply.indexOf("\r\n"));
    }
    static void Stop(QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    }
    void Fail(const std::string& what) {
        std::ostringstream text;
        text << what;
        for (const char* log : {"icecast.out", "error.log", "ezstream.out"}) {
            std::ifstream in(dir_ / log);
            text << "\n--- " << log << ":\n" << std::string(std::istreambuf_iterator<char>(in), {});
        }
        error_ = text.str();
    }

    std::filesystem::path dir_;
    QProcess icecast_;
    QProcess ezstream_;
    quint16 port_ = 0;
    std::string error_;
};

} // namespace korvel::test
