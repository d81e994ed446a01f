#include "StreamSocket.h"

#include "Conversion.h"
#include "Handler.h"
#include "Player.h"
#include "mp3/Mp3Fill.h"
#include "radio/StationList.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <stdexcept>

namespace korvel {

namespace {

// The socket keeps no more than this much unread: a connection that sends what nobody reads
// is held back by TCP instead of filling memory.
constexpr qint64 SOCKET_READ_BUFFER = 2 * RX_BUFFER_SIZE;

// A server silent this long has stalled: playing on would only play silence.
constexpr int STREAM_STALL_SECONDS = 10;

// The waits before each attempt to reconnect a stream that dropped; then it ends.
constexpr int kRetrySeconds[] = {1, 2, 4, 8};
constexpr size_t kRetries = std::size(kRetrySeconds);
// What a new connection must carry before a later drop has every attempt again: a server that
// answers and drops at once is given up on.
constexpr int64_t kSteadyBytes = 64 * 1024;

static_assert(StreamReceiver::kTakeNotArrived == Mp3Fill::kInputNotYet,
              "a take not arrived is input not there yet");

} // namespace

StreamSocket::StreamSocket(QWidget* window, Player& player, StreamView& view)
    : window_(window), player_(player), view_(view), socket_(new QSslSocket(this)),
      watch_(new QTimer(this)), retry_(new QTimer(this)) {
    socket_->setObjectName(QStringLiteral("ClientSocket1"));
    socket_->setReadBufferSize(SOCKET_READ_BUFFER);
    watch_->setInterval(1000);
    ConnectHandler(watch_, &QTimer::timeout, window_, [this] { WatchTick(); });
    retry_->setSingleShot(true);
    ConnectHandler(retry_, &QTimer::timeout, window_, [this] {
        resuming_ = true;
        Open();
    });
    // Over TLS the request waits for the handshake.
    ConnectHandler(socket_, &QSslSocket::connected, window_, [this] {
        if (!player_.connection().tls()) {
            ClientSocket1Connect();
        }
    });
    ConnectHandler(socket_, &QSslSocket::encrypted, window_, [this] { ClientSocket1Connect(); });
    QObject::connect(socket_, &QSslSocket::sslErrors, window_,
                     [this](const QList<QSslError>& errors) { RefuseCertificate(errors); });
    ConnectHandler(socket_, &QSslSocket::disconnected, window_,
                   [this] { ClientSocket1Disconnect(); });
    ConnectHandler(socket_, &QSslSocket::readyRead, window_, [this] { ClientSocket1Read(); });
    // A server that closes is a disconnect, not an error.
    QObject::connect(socket_, &QSslSocket::errorOccurred, window_,
                     [this](QAbstractSocket::SocketError error) {
                         if (error != QAbstractSocket::RemoteHostClosedError) {
                             RunHandler(window_, [this] { ClientSocket1Error(); });
                         }
                     });
}

StreamSocket::~StreamSocket() {
    QObject::disconnect(socket_, nullptr, nullptr, nullptr);
    socket_->abort();
}

bool StreamSocket::IsOpen() const {
    return socket_->state() != QAbstractSocket::UnconnectedState || retry_->isActive();
}

void StreamSocket::Close() {
    if (retry_->isActive()) {
        retry_->stop();
        EndConnection(false);
        return;
    }
    if (!IsOpen()) {
        return;
    }
    const bool connected = socket_->state() == QAbstractSocket::ConnectedState;
    closing_ = true;
    socket_->abort();
    closing_ = false;
    // Only a connection that was established reports its close; one still being made is
    // closed all the same.
    if (!connected) {
        ClientSocket1Disconnect();
    }
}

void StreamSocket::Connect(bool saveToFile, const std::string& saveFile) {
    saveToFile_ = saveToFile;
    saveFile_ = saveFile;
    resuming_ = false;
    attempts_ = 0;
    player_.connection().Restart();
    // The last station's title is not this one's.
    view_.ShowTitle({});
    Open();
}

void StreamSocket::Disconnect() {
    view_.Log("stopping");
    player_.Stop();
    Close();
}

std::optional<QString> StreamSocket::AimAt(const StreamUrl& url) {
    const QString portText = QString::fromStdString(url.portText);
    const int port = StrToInt(portText);
    if (port < 1 || port > 65535) {
        return QStringLiteral("'%1' is not a valid port number").arg(portText);
    }
    player_.connection().AimAt(url, port);
    return std::nullopt;
}

void StreamSocket::Open() {
    if (resuming_) {
        player_.streamReceiver().Resume();
    } else {
        RunActions(player_.streamReceiver().Connect(
            saveToFile_, saveFile_, saveRaw_,
            StationListKindOfName(player_.connection().address())));
    }
    ++connectionNumber_;
    bytesSeen_ = bytesRead_;
    bytesAtOpen_ = bytesRead_;
    quietSeconds_ = 0;
    watch_->start();
    const QString host = QString::fromStdString(player_.connection().host());
    const auto port = quint16(player_.connection().port());
    if (player_.connection().tls()) {
        ConfigureTls();
        socket_->connectToHostEncrypted(host, port);
    } else {
        socket_->connectToHost(host, port);
    }
}

void StreamSocket::ConfigureTls() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!caFile_.empty()) {
        const QList<QSslCertificate> extra =
            QSslCertificate::fromPath(QString::fromStdString(caFile_), QSsl::Pem);
        if (extra.isEmpty()) {
            view_.Log("warning: no CA certificate could be read from " + caFile_ +
                      "; only the system's CAs are trusted");
        }
        config.addCaCertificates(extra);
    }
    socket_->setSslConfiguration(config);
}

void StreamSocket::RefuseCertificate(const QList<QSslError>& errors) {
    QStringList reasons;
    for (const QSslError& e : errors) {
        reasons.append(e.errorString());
    }
    view_.Log("error: the certificate of " + player_.connection().host() + " is not accepted (" +
              reasons.join(QStringLiteral("; ")).toStdString() + "); the connection is ended");
}

void StreamSocket::Hop(const std::string& location, const std::string& logged) {
    const RedirectChain::Hop hop = player_.connection().Follow(location);
    // A resumed stream keeps its buffers through the hop; one that cannot go on ends here.
    const bool resumed = resuming_;
    hopping_ = resumed;
    Close();
    hopping_ = false;
    auto fail = [&](const std::string& error) {
        view_.Log("error: " + error);
        if (resumed) {
            EndConnection(true);
        }
    };
    if (!hop.error.empty()) {
        fail(hop.error);
        return;
    }
    // A hop's address is an http:// or https:// one.
    const StreamUrl url = SplitStreamUrl(hop.address).value();
    view_.Log(logged + hop.address);
    if (const std::optional<QString> bad = AimAt(url)) {
        fail(bad->toStdString());
        return;
    }
    Open();
}

void StreamSocket::PlayStationList(const std::string& text) {
    const std::optional<Player::StationFile> stations = player_.TakeStations(text);
    if (!stations) {
        return;
    }
    if (stations->others) {
        view_.ShowPlaylist();
    }
    // Outside the handler of the connection's close that brought the file.
    QTimer::singleShot(0, this, [this, first = stations->first] {
        RunHandler(window_, [&] { Hop(first, "station file: playing "); });
    });
}

void StreamSocket::ClientSocket1Connect() {
    if (resuming_) {
        view_.Log("reconnected to " + player_.connection().address());
    }
    const std::string prefix = "Connect to: ";
    view_.SetStatus(prefix);
    // The peer's name comes later; it is shown unless something else has been by then.
    const unsigned number = connectionNumber_;
    const QString address = socket_->peerAddress().toString();
    QHostInfo::lookupHost(address, this, [this, number, prefix, address](const QHostInfo& info) {
        const bool named = info.error() == QHostInfo::NoError && info.hostName() != address;
        if (number == connectionNumber_ && view_.StatusText() == prefix && named) {
            view_.SetStatus(prefix + info.hostName().toStdString());
        }
    });
    const std::string request = player_.connection().request();
    socket_->write(request.data(), qint64(request.size()));
}

void StreamSocket::ClientSocket1Disconnect() {
    StreamReceiver& receiver = player_.streamReceiver();
    // What the server sent before it closed is still read, as read events before this one.
    while (socket_->bytesAvailable() > 0 && receiver.WantsData()) {
        ReadChunk();
    }
    watch_->stop();
    const std::string dropped = std::exchange(dropped_, {});
    if (closing_ && hopping_) {
        return; // a resumed stream's redirect: the stream goes on at the new address
    }
    if (!closing_ && Reconnects()) {
        RetryLater(dropped.empty() ? "the server closed the stream" : dropped);
        return;
    }
    if (!closing_ && receiver.HasStreamData()) {
        view_.Log("the server closed the stream; " + std::to_string(receiver.Buffered()) +
                  " bytes received and not played are dropped");
    }
    // A close of ours follows a STOP already; only the server's needs one.
    EndConnection(!closing_);
}

void StreamSocket::EndConnection(bool byServer) {
    resuming_ = false;
    attempts_ = 0;
    view_.SetStatus("Disconnect");
    if (byServer) {
        player_.StopForServerClose();
    }
    RunActions(player_.streamReceiver().Disconnected(byServer));
}

bool StreamSocket::Reconnects() const {
    return reconnect_ && player_.StreamPlaying() && player_.streamReceiver().HasStreamData();
}

void StreamSocket::RetryLater(const std::string& why) {
    watch_->stop(); // until the next attempt: the wait is not a stall
    if (attempts_ == kRetries) {
        view_.Log(why + "; not reconnected after " + std::to_string(kRetries) +
                  " attempts, the stream is stopped");
        EndConnection(true);
        return;
    }
    const int seconds = kRetrySeconds[attempts_++];
    view_.Log(why + "; reconnecting in " + std::to_string(seconds) + " s (attempt " +
              std::to_string(attempts_) + " of " + std::to_string(kRetries) + ")");
    view_.SetStatus("reconnecting in " + std::to_string(seconds) + " s");
    retry_->start(seconds * 1000);
}

void StreamSocket::ClientSocket1Error() {
    // A stream that plays on from its buffers is reconnected, not stopped with a box: an attempt
    // that could not connect is the next one's cue; a connection that was made ends in its
    // disconnect, which decides.
    if (Reconnects()) {
        if (socket_->state() == QAbstractSocket::UnconnectedState) {
            RetryLater("error: " + socket_->errorString().toStdString());
        }
        return;
    }
    view_.Log("Error connecting to:" + view_.EnteredAddress());
    // Qt's error number means nothing to a user; where it went wrong does.
    const QString text =
        QStringLiteral("%1 (%2:%3)")
            .arg(socket_->errorString(), QString::fromStdString(player_.connection().host()))
            .arg(player_.connection().port());
    view_.SetStatus("connection failed");
    // A connection that was never made reports no close of its own.
    if (socket_->state() == QAbstractSocket::UnconnectedState) {
        RunActions(player_.streamReceiver().Disconnected());
    }
    throw std::runtime_error(text.toStdString());
}

void StreamSocket::ClientSocket1Read() {
    readPosted_ = false;
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    ReadChunk();
    PostRead();
}

void StreamSocket::ReadChunk() {
    StreamReceiver& receiver = player_.streamReceiver();
    RunActions(receiver.Read([this](uint8_t* dest, int max) {
        const int n = int(socket_->read(reinterpret_cast<char*>(dest), max));
        bytesRead_ += std::max(n, 0);
        return n;
    }));
    // The stream flows again: a later drop has every attempt.
    if (receiver.Streaming() && bytesRead_ - bytesAtOpen_ >= kSteadyBytes) {
        attempts_ = 0;
    }
}

void StreamSocket::PostRead() {
    if (readPosted_ || socket_->state() != QAbstractSocket::ConnectedState ||
        socket_->bytesAvailable() == 0 || !player_.streamReceiver().WantsData()) {
        return;
    }
    readPosted_ = true;
    QTimer::singleShot(0, this, [this] { RunHandler(window_, [this] { ClientSocket1Read(); }); });
}

void StreamSocket::WatchTick() {
    if (!IsOpen()) {
        watch_->stop();
        return;
    }
    if (bytesRead_ != bytesSeen_) {
        bytesSeen_ = bytesRead_;
        quietSeconds_ = 0;
    } else if (++quietSeconds_ >= STREAM_STALL_SECONDS) {
        const std::string stalled =
            "error: the server has sent nothing for " + std::to_string(STREAM_STALL_SECONDS) + " s";
        if (Reconnects()) {
            // Ended as the server would have: its disconnect reconnects.
            dropped_ = stalled;
            const bool connected = socket_->state() == QAbstractSocket::ConnectedState;
            socket_->abort();
            if (!connected) {
                ClientSocket1Disconnect();
            }
            return;
        }
        view_.Log(stalled + "; the stream is stopped");
        Disconnect();
        return;
    }
    if (player_.streamReceiver().Buffering() && player_.StreamPlaying()) {
        view_.SetStatus("buffering");
    }
}

void StreamSocket::RunActions(const StreamActions& actions) {
    for (const StreamAction& a : actions) {
        switch (a.kind) {
        case StreamActionKind::Log:
            view_.Log(a.text);
            break;
        case StreamActionKind::Status:
            view_.SetStatus(a.text);
            break;
        case StreamActionKind::Play:
            player_.Play();
            break;
        case StreamActionKind::Pace:
            RunActions(player_.streamReceiver().Pace());
            break;
        case StreamActionKind::Disconnect:
            Disconnect();
            break;
        case StreamActionKind::Redirect:
            Hop(a.text, "redirected to ");
            break;
        case StreamActionKind::Stations:
            PlayStationList(a.text);
            break;
        case StreamActionKind::Title:
            view_.Log("stream title: " + a.text);
            if (player_.connection().askTitles()) {
                view_.ShowTitle(a.text);
            }
            break;
        }
    }
}

} // namespace korvel
