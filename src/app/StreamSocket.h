#pragma once
// The stream connection's socket: it connects to where the player's connection aims, sends the
// request, hands what arrives to the player's receiver and runs what the receiver asks for
// (PLAY, the disconnect, a redirect, a station file), and ends a connection whose server has
// gone quiet; with reconnect on, a stream that drops while it plays is connected to again a few
// times, playback going on from the buffers meanwhile. The window is only told what to show,
// through StreamView.

#include "StreamView.h"
#include "radio/StreamReceiver.h"
#include "radio/StreamUrl.h"

#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <optional>
#include <string>

class QSslSocket;
class QTimer;
class QWidget;

namespace korvel {

class Player;

class StreamSocket : public QObject {
public:
    // Errors of the connection's events are shown in the standard error box over `window`.
    StreamSocket(QWidget* window, Player& player, StreamView& view);
    // The connection goes quietly: no event reaches a player that is going.
    ~StreamSocket() override;

    // True from the connect until the connection is closed again, and while a stream that
    // dropped waits to reconnect.
    bool IsOpen() const;
    // Closes the connection when it is open, and ends a wait to reconnect; its disconnect event
    // runs before this returns.
    void Close();
    // A connection started by the user to where the player's connection aims: its hops are
    // counted afresh. In save mode the raw stream goes to saveFile.
    void Connect(bool saveToFile, const std::string& saveFile);
    // The disconnect command: "stopping", STOP, and the connection closed.
    void Disconnect();
    // The player's connection aims at the address; the error of a port that is not one (a port
    // text that is not a number throws the conversion error).
    std::optional<QString> AimAt(const StreamUrl& url);
    // A PEM file of CAs that HTTPS streams trust beside the system's; empty for none.
    void SetCaFile(std::string path) { caFile_ = std::move(path); }
    // Whether a stream that drops or stalls while it plays is connected to again ([RADIO]
    // reconnect).
    bool reconnect() const { return reconnect_; }
    void SetReconnect(bool on) { reconnect_ = on; }
    // Whether save mode writes the stream-title blocks of the reply to the file as they came.
    void SetSaveRaw(bool on) { saveRaw_ = on; }

private:
    // Connects to the address aimed at, as a new connection of the receiver.
    void Open();
    // TLS only: the trust and the host name the server's certificate is checked against.
    void ConfigureTls();
    // The server's certificate is not accepted: the connection ends, never goes on in clear.
    void RefuseCertificate(const QList<QSslError>& errors);
    void ClientSocket1Connect();
    void ClientSocket1Disconnect();
    void ClientSocket1Error();
    void ClientSocket1Read();
    // One read of the receiver from what the connection holds.
    void ReadChunk();
    // The next read event, when the connection holds more than one read took.
    void PostRead();
    void RunActions(const StreamActions& actions);
    // The connection goes to the location, logged after `logged`, as a hop of the request.
    void Hop(const std::string& location, const std::string& logged);
    // A station file (one address a line): the first is played, the others become rows.
    void PlayStationList(const std::string& addresses);
    // Once a second while a connection is open: "buffering" while playback waits for data, and
    // the end of a connection whose server has sent nothing for a while.
    void WatchTick();
    // A drop now would be reconnected: reconnect is on and a stream plays from the buffers.
    bool Reconnects() const;
    // The connection ended by itself: the next attempt after its delay, or, after the last one,
    // the end of the stream. `why` heads the log line.
    void RetryLater(const std::string& why);
    // The connection is over, by the server (the stream that plays stops first) or by us.
    void EndConnection(bool byServer);

    QWidget* window_;
    Player& player_;
    StreamView& view_;
    QSslSocket* socket_;
    QTimer* watch_;
    QTimer* retry_;
    bool saveToFile_ = false;
    std::string saveFile_;
    std::string caFile_;
    bool readPosted_ = false;
    // Counts connections, so that a late reverse lookup names only its own peer.
    unsigned connectionNumber_ = 0;
    int64_t bytesRead_ = 0;   // from the connection, in all
    int64_t bytesSeen_ = 0;   // at the last tick that saw new bytes
    int64_t bytesAtOpen_ = 0; // when this connection was opened
    int quietSeconds_ = 0;
    bool closing_ = false; // the close under way is ours, not the server's
    bool reconnect_ = false;
    bool saveRaw_ = false;
    // The connection goes on a stream that dropped: the receiver resumes instead of starting.
    bool resuming_ = false;
    bool hopping_ = false; // the close under way is a resumed stream's hop
    size_t attempts_ = 0;  // since a connection last carried the stream steadily
    std::string dropped_;  // why the connection being ended by us ends, for its log line
};

} // namespace korvel
