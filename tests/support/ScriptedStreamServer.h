#pragma once
// A stream server of the test's own on 127.0.0.1, for the replies icecast does not give: it
// takes one connection, keeps the request it got, and answers with a script of writes, each
// after its own pause, then optionally keeps writing a chunk every interval (a slow server with
// a long interval, a flooding one with none) until its budget is spent, and then closes or
// stays open. Runs on the test's event loop.

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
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

class ScriptedStreamServer {
public:
    explicit ScriptedStreamServer(ServerScript script) : script_(std::move(script)) {
        server_.listen(QHostAddress::LocalHost, 0);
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
    QString Url(const QString& path = QStringLiteral("/live")) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(path);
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

private:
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
    QTcpServer server_;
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
