// The stream connection: the address from the URL dialog or the playlist, connect and
// disconnect, and the connection's events. What a reply means is the receiver's business.
#include "Conversion.h"
#include "Handler.h"
#include "Marlevo.h"
#include "StringGrid.h"
#include "mp3/Mp3Fill.h"
#include "radio/Redirect.h"
#include "radio/StreamUrl.h"

#include <QCheckBox>
#include <QHostInfo>
#include <QInputDialog>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

namespace korvel {

namespace {

// The socket keeps no more than this much unread: a connection that sends what nobody reads
// is held back by TCP instead of filling memory.
constexpr qint64 SOCKET_READ_BUFFER = 2 * RX_BUFFER_SIZE;

// A server silent this long has stalled: playing on would only play silence.
constexpr int STREAM_STALL_SECONDS = 10;

static_assert(StreamReceiver::kTakeNotArrived == Mp3Fill::kInputNotYet,
              "a take not arrived is input not there yet");

} // namespace

void TForm1::ConnectStreamHandlers() {
    ClientSocket1 = new QTcpSocket(this);
    ClientSocket1->setObjectName(QStringLiteral("ClientSocket1"));
    ClientSocket1->setReadBufferSize(SOCKET_READ_BUFFER);
    streamWatch_ = new QTimer(this);
    streamWatch_->setInterval(1000);
    ConnectHandler(streamWatch_, &QTimer::timeout, this, [this] { StreamWatchTick(); });
    inputQuery = [this](const QString& caption, const QString& prompt,
                        const QString& text) -> std::optional<QString> {
        bool ok = false;
        const QString entered =
            QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, text, &ok);
        if (!ok) {
            return std::nullopt;
        }
        return entered;
    };
    ConnectHandler(Button15, &QPushButton::clicked, this,
                   [this] { PrepareStreamUrl(UrlSource::Dialog); });
    ConnectHandler(Button13, &QPushButton::clicked, this, [this] { Button13Click(); });
    ConnectHandler(Button14, &QPushButton::clicked, this, [this] { Button14Click(); });
    ConnectHandler(ClientSocket1, &QTcpSocket::connected, this, [this] { ClientSocket1Connect(); });
    ConnectHandler(ClientSocket1, &QTcpSocket::disconnected, this,
                   [this] { ClientSocket1Disconnect(); });
    ConnectHandler(ClientSocket1, &QTcpSocket::readyRead, this, [this] { ClientSocket1Read(); });
    // A server that closes is a disconnect, not an error.
    QObject::connect(ClientSocket1, &QTcpSocket::errorOccurred, this,
                     [this](QAbstractSocket::SocketError error) {
                         if (error != QAbstractSocket::RemoteHostClosedError) {
                             RunHandler(this, [this] { ClientSocket1Error(); });
                         }
                     });
}

bool TForm1::ConnectionOpen() const {
    return ClientSocket1->state() != QAbstractSocket::UnconnectedState;
}

void TForm1::CloseConnection() {
    if (!ConnectionOpen()) {
        return;
    }
    const bool connected = ClientSocket1->state() == QAbstractSocket::ConnectedState;
    closingConnection_ = true;
    ClientSocket1->abort();
    closingConnection_ = false;
    // Only a connection that was established reports its close; one still being made is
    // closed all the same.
    if (!connected) {
        ClientSocket1Disconnect();
    }
}

int TForm1::PrepareStreamUrl(UrlSource source) {
    CloseConnection();
    QString text = QString::fromStdString(adress1);
    player.streamReceiver().ForgetFrameSeen();
    if (source == UrlSource::Playlist) {
        text = QString::fromStdString(player.playlist().CurrentRow().path);
    } else {
        const auto entered = inputQuery(QStringLiteral("Computer to connect to"),
                                        QStringLiteral("Address Name:"), text);
        if (!entered) {
            return -1;
        }
        text = *entered;
    }
    const std::string address = text.toStdString();
    if (!address.empty()) {
        Log(text);
    }
    const auto url = SplitStreamUrl(address);
    if (!url && address.find("https://") != std::string::npos) {
        RefuseEncryptedAddress(text);
    } else if (url && HasControlCharacter(address)) {
        Log(QStringLiteral("error: the address holds control characters; it is not used"));
    } else if (url) {
        adress1 = address;
        Log(QString::fromStdString(url->host));
        Log(QString::fromStdString(url->portText));
        Log(QString::fromStdString(url->path));
        if (source == UrlSource::Dialog) {
            player.playlist().Replace({{url->Row(), "url"}});
            ShowPlaylist();
            SelectCurrentRow();
        }
        if (const std::optional<QString> bad = AimAt(*url)) {
            throw ConversionError(QString::fromStdString(url->portText), *bad);
        }
        bUrlReady = true;
        return 1;
    }
    bUrlReady = true;
    return 0;
}

std::optional<QString> TForm1::AimAt(const StreamUrl& url) {
    const QString portText = QString::fromStdString(url.portText);
    const int port = StrToInt(portText);
    if (port < 1 || port > 65535) {
        return QStringLiteral("'%1' is not a valid port number").arg(portText);
    }
    player.connection().AimAt(url, port);
    return std::nullopt;
}

void TForm1::FollowRedirect(const std::string& location) {
    Hop(location, QStringLiteral("redirected to "));
}

void TForm1::PlayStationList(const std::string& text) {
    const std::optional<Player::StationFile> stations = player.TakeStations(text);
    if (!stations) {
        return;
    }
    if (stations->others) {
        ShowPlaylist();
        SelectCurrentRow();
    }
    // Outside the handler of the connection's close that brought the file.
    QTimer::singleShot(0, this, [this, first = stations->first] {
        RunHandler(this, [&] { Hop(first, QStringLiteral("station file: playing ")); });
    });
}

void TForm1::Hop(const std::string& location, const QString& logged) {
    const RedirectChain::Hop hop = player.connection().Follow(location);
    const std::optional<StreamUrl> url =
        hop.error.empty() ? SplitStreamUrl(hop.address) : std::nullopt;
    CloseConnection();
    if (!hop.error.empty()) {
        Log(QStringLiteral("error: ") + QString::fromStdString(hop.error));
        return;
    }
    if (!url) {
        RefuseEncryptedAddress(QString::fromStdString(hop.address));
        return;
    }
    Log(logged + QString::fromStdString(hop.address));
    if (const std::optional<QString> bad = AimAt(*url)) {
        Log(QStringLiteral("error: ") + *bad);
        return;
    }
    OpenConnection();
}

void TForm1::RefuseEncryptedAddress(const QString& address) {
    Log(QStringLiteral("error: encrypted (https://) streams are not supported; not used: ") +
        address);
}

void TForm1::Button13Click() {
    if (!bUrlReady || ConnectionOpen()) {
        return;
    }
    if (player.playlist().Row(1).kind != "url") {
        return;
    }
    ConnectStream();
}

void TForm1::ConnectCurrentRow() {
    if (PrepareStreamUrl(UrlSource::Playlist) == 1) {
        ConnectStream();
    }
}

void TForm1::ConnectStream() {
    player.connection().Restart();
    OpenConnection();
}

void TForm1::OpenConnection() {
    RunStreamActions(
        player.streamReceiver().Connect(CheckBox1->isChecked(), sOutTestMp3, false,
                                        StationListKindOfName(player.connection().address())));
    ++connectionNumber_;
    streamBytesSeen_ = streamBytesRead_;
    streamQuietSeconds_ = 0;
    streamWatch_->start();
    ClientSocket1->connectToHost(QString::fromStdString(player.connection().host()),
                                 quint16(player.connection().port()));
}

void TForm1::Button14Click() {
    Log(QStringLiteral("stopping"));
    Button7Click();
    CloseConnection();
}

void TForm1::ClientSocket1Connect() {
    const QString prefix = QStringLiteral("Connect to: ");
    SetStatus(prefix);
    // The peer's name comes later; it is shown unless something else has been by then.
    const unsigned number = connectionNumber_;
    const QString address = ClientSocket1->peerAddress().toString();
    QHostInfo::lookupHost(address, this, [this, number, prefix, address](const QHostInfo& info) {
        const bool named = info.error() == QHostInfo::NoError && info.hostName() != address;
        if (number == connectionNumber_ && StatusText() == prefix && named) {
            SetStatus(prefix + info.hostName());
        }
    });
    const std::string& request = player.connection().request();
    ClientSocket1->write(request.data(), qint64(request.size()));
}

void TForm1::ClientSocket1Disconnect() {
    // What the server sent before it closed is still read, as read events before this one.
    while (ClientSocket1->bytesAvailable() > 0 && player.streamReceiver().WantsData()) {
        ReadStreamChunk();
    }
    streamWatch_->stop();
    if (!closingConnection_ && player.streamReceiver().HasStreamData()) {
        Log(QStringLiteral("the server closed the stream; %1 bytes received and not played are "
                           "dropped")
                .arg(player.streamReceiver().Buffered()));
    }
    SetStatus(QStringLiteral("Disconnect"));
    // A close of ours follows a STOP already; only the server's needs one.
    if (!closingConnection_) {
        player.StopForServerClose();
    }
    RunStreamActions(player.streamReceiver().Disconnected(!closingConnection_));
}

void TForm1::ClientSocket1Error() {
    Log(QStringLiteral("Error connecting to:") + QString::fromStdString(adress1));
    // Qt's error number means nothing to a user; where it went wrong does.
    const QString text =
        QStringLiteral("%1 (%2:%3)")
            .arg(ClientSocket1->errorString(), QString::fromStdString(player.connection().host()))
            .arg(player.connection().port());
    SetStatus(QStringLiteral("connection failed"));
    // A connection that was never made reports no close of its own.
    if (ClientSocket1->state() == QAbstractSocket::UnconnectedState) {
        RunStreamActions(player.streamReceiver().Disconnected());
    }
    throw std::runtime_error(text.toStdString());
}

void TForm1::ClientSocket1Read() {
    streamReadPosted_ = false;
    if (ClientSocket1->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    ReadStreamChunk();
    PostStreamRead();
}

void TForm1::ReadStreamChunk() {
    RunStreamActions(player.streamReceiver().Read([this](uint8_t* dest, int max) {
        const int n = int(ClientSocket1->read(reinterpret_cast<char*>(dest), max));
        streamBytesRead_ += std::max(n, 0);
        return n;
    }));
}

void TForm1::StreamWatchTick() {
    if (!ConnectionOpen()) {
        streamWatch_->stop();
        return;
    }
    if (streamBytesRead_ != streamBytesSeen_) {
        streamBytesSeen_ = streamBytesRead_;
        streamQuietSeconds_ = 0;
    } else if (++streamQuietSeconds_ >= STREAM_STALL_SECONDS) {
        Log(QStringLiteral("error: the server has sent nothing for %1 s; the stream is stopped")
                .arg(STREAM_STALL_SECONDS));
        Button14Click();
        return;
    }
    if (player.streamReceiver().Buffering() && player.StreamPlaying()) {
        SetStatus(QStringLiteral("buffering"));
    }
}

void TForm1::PostStreamRead() {
    if (streamReadPosted_ || ClientSocket1->state() != QAbstractSocket::ConnectedState ||
        ClientSocket1->bytesAvailable() == 0 || !player.streamReceiver().WantsData()) {
        return;
    }
    streamReadPosted_ = true;
    QTimer::singleShot(0, this, [this] { RunHandler(this, [this] { ClientSocket1Read(); }); });
}

void TForm1::RunStreamActions(const StreamActions& actions) {
    for (const StreamAction& a : actions) {
        switch (a.kind) {
        case StreamActionKind::Log:
            Log(QString::fromStdString(a.text));
            break;
        case StreamActionKind::Status:
            SetStatus(QString::fromStdString(a.text));
            break;
        case StreamActionKind::Play:
            Button6Click();
            break;
        case StreamActionKind::Pace:
            RunStreamActions(player.streamReceiver().Pace());
            break;
        case StreamActionKind::Disconnect:
            Button14Click();
            break;
        case StreamActionKind::Redirect:
            FollowRedirect(a.text);
            break;
        case StreamActionKind::Stations:
            PlayStationList(a.text);
            break;
        case StreamActionKind::Title:
            Log(QStringLiteral("stream title: ") + QString::fromStdString(a.text));
            break;
        }
    }
}

} // namespace korvel
