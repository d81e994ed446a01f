#pragma once
// A stream server of the test's own on 127.0.0.1, for the replies icecast does not give: it
// takes one connection, keeps the request it got, and answers with a script of writes, each
// after its own pause, then optionally keeps writing a chunk every interval (a slow server with
// a long interval, a flooding one with none) until its budget is spent, and then closes or
// stays open. Runs on the test's event loop. Given a certificate and key, it speaks TLS.

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace korvel::test {

struct ServerWrite {
    QByteArray bytes;
    int pauseMs = 0; // before this write
};

struct ServerScript {
    std::vector<ServerWrite> writes;
    QByteArray repeat;       // after the writes, written again and again
    int repeatEveryMs = 0;   // 0: as fast as the connection takes it
    qint64 repeatBudget = 0; // bytes of repeats at most
    bool closeAtEnd = false; // close once everything is written
};

// A script of writes only.
inline ServerScript Writes(std::vector<ServerWrite> writes, bool closeAtEnd = false) {
    ServerScript s;
    s.writes = std::move(writes);
    s.closeAtEnd = closeAtEnd;
    return s;
}

// The server's side of TLS: its certificate and key, PEM files.
struct ServerTls {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

class ScriptedStreamServer {
public:
    // On `port`, a server that came back where another one was; on a free one without.
    explicit ScriptedStreamServer(ServerScript script, std::optional<ServerTls> tls = {},
                                  quint16 port = 0)
        : script_(std::move(script)), server_(std::move(tls)) {
        server_.listen(QHostAddress::LocalHost, port);
        port_ = server_.serverPort();
        QObject::connect(&server_, &QTcpServer::newConnection, [this] { Accept(); });
    }
    ~ScriptedStreamServer() {
        timer_.stop();
        if (peer_) {
            peer_->abort();
        }
    }

    quint16 Port() const { return port_; }
    QString Url(const QString& path = QStringLiteral("/live"),
                const QString& host = QStringLiteral("127.0.0.1")) const {
        return QStringLiteral("%1://%2:%3%4")
            .arg(server_.tls ? QStringLiteral("https") : QStringLiteral("http"), host)
            .arg(Port())
            .arg(path);
    }
    const QByteArray& Request() const { return request_; }
    // Everything written after the end of the header.
    QByteArray BodySent() const {
        const qsizetype end = sent_.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : sent_.mid(end + 4);
    }
    qint64 BytesSent() const { return sent_.size(); }
    bool Finished() const { return finished_; }
    bool PeerClosed() const { return peerClosed_; }
    bool Accepted() const { return peer_ != nullptr; }

private:
    // Each connection accepted starts its TLS handshake when the server has a certificate.
    class Listener : public QTcpServer {
    public:
        explicit Listener(std::optional<ServerTls> t) : tls(std::move(t)) {}
        std::optional<ServerTls> tls;

    protected:
        void incomingConnection(qintptr descriptor) override {
            if (!tls) {
                QTcpServer::incomingConnection(descriptor);
                return;
            }
            auto* socket = new QSslSocket(this);
            socket->setSocketDescriptor(descriptor);
            socket->setLocalCertificate(Read(tls->certificate));
            QFile key(QString::fromStdString(tls->key.string()));
            key.open(QIODevice::ReadOnly);
            socket->setPrivateKey(QSslKey(&key, QSsl::Ec));
            addPendingConnection(socket);
            socket->startServerEncryption();
        }

    private:
        static QSslCertificate Read(const std::filesystem::path& path) {
            const auto all = QSslCertificate::fromPath(QString::fromStdString(path.string()));
            return all.isEmpty() ? QSslCertificate() : all.front();
        }
    };

    void Accept() {
        peer_.reset(server_.nextPendingConnection());
        server_.close();
        peer_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(peer_.get(), &QTcpSocket::readyRead,
                         [this] { request_ += peer_->readAll(); });
        QObject::connect(peer_.get(), &QTcpSocket::disconnected, [this] { peerClosed_ = true; });
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Step(); });
        Schedule();
    }
    void Schedule() {
        if (next_ < script_.writes.size()) {
            timer_.start(script_.writes[next_].pauseMs);
        } else if (repeated_ < script_.repeatBudget && !script_.repeat.isEmpty()) {
            timer_.start(script_.repeatEveryMs);
        } else if (script_.closeAtEnd && peer_ && peer_->bytesToWrite() > 0) {
            // Closed with data still queued, the socket drops some of it: wait until it is out.
            timer_.start(5);
        } else {
            finished_ = true;
            if (script_.closeAtEnd && peer_) {
                peer_->disconnectFromHost();
            }
        }
    }
    void Step() {
        if (!peer_ || peer_->state() != QAbstractSocket::ConnectedState) {
            finished_ = true;
            return;
        }
        if (next_ < script_.writes.size()) {
            Write(script_.writes[next_++].bytes);
        } else if (repeated_ >= script_.repeatBudget || script_.repeat.isEmpty()) {
            // waiting for the queued bytes before the close
        } else if (script_.repeatEveryMs > 0 || peer_->bytesToWrite() < 4 * script_.repeat.size()) {
            Write(script_.repeat);
            repeated_ += script_.repeat.size();
        }
        Schedule();
    }
    void Write(const QByteArray& bytes) {
        peer_->write(bytes);
        peer_->flush();
        sent_ += bytes;
    }

    ServerScript script_;
    Listener server_;
    quint16 port_ = 0;
    std::unique_ptr<QTcpSocket> peer_;
    QTimer timer_;
    size_t next_ = 0;
    qint64 repeated_ = 0;
    QByteArray request_;
    QByteArray sent_;
    bool finished_ = false;
    bool peerClosed_ = false;
};

} // namespace korvel::test
