#include "MprisPlayer.h"

#include "DesktopApplication.h"
#include "DesktopIdentity.h"
#include "Handler.h"
#include "Marlevo.h"
#include "filekind/FileKind.h"

#include <QDBusMessage>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>

namespace korvel {

namespace {

const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

} // namespace

MprisPlayer::MprisPlayer(QObject* parent, TForm1& form, QDBusConnection bus)
    : QDBusAbstractAdaptor(parent), form_(form), bus_(std::move(bus)) {
    status_ = PlaybackStatus();
    metadata_ = {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack))}};
    connect(&form_, &TForm1::transportChanged, this, [this] { TransportChanged(); });
}

QString MprisPlayer::PlaybackStatus() const {
    if (!form_.engine.bPlaying) {
        return QStringLiteral("Stopped");
    }
    return form_.engine.bPaused ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

qlonglong MprisPlayer::Position() const {
    return form_.engine.bPlaying ? form_.engine.PositionMicroseconds() : 0;
}

QVariantMap MprisPlayer::TrackMetadata() {
    const QString entry = QString::fromStdString(form_.playlist.CurrentRow().path);
    const bool stream = IsStreamAddress(form_.playlist.CurrentRow().path);
    QVariantMap track;
    track[QStringLiteral("mpris:trackid")] = QVariant::fromValue(QDBusObjectPath(
        QStringLiteral("%1/track/%2").arg(QLatin1String(kInstancePath)).arg(++tracks_)));
    track[QStringLiteral("xesam:url")] =
        stream ? entry : QUrl::fromLocalFile(entry).toString(QUrl::FullyEncoded);
    track[QStringLiteral("xesam:title")] = stream ? entry : QFileInfo(entry).fileName();
    if (const int64_t length = form_.engine.LengthMicroseconds(); length >= 0) {
        track[QStringLiteral("mpris:length")] = qlonglong(length);
    }
    return track;
}

void MprisPlayer::TransportChanged() {
    QVariantMap changed;
    const QString status = PlaybackStatus();
    if (status == status_) {
        return;
    }
    if (status_ == QLatin1String("Stopped")) {
        metadata_ = TrackMetadata();
        changed[QStringLiteral("Metadata")] = metadata_;
    }
    status_ = status;
    changed[QStringLiteral("PlaybackStatus")] = status_;
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(kMprisPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    bus_.send(signal);
}

void MprisPlayer::Next() {
    form_.Button20->click();
}

void MprisPlayer::Previous() {
    form_.Button19->click();
}

void MprisPlayer::Pause() {
    if (form_.engine.bPlaying && !form_.engine.bPaused) {
        form_.Button11->click();
    }
}

void MprisPlayer::PlayPause() {
    if (form_.engine.bPlaying && !form_.engine.bPaused) {
        form_.Button11->click();
    } else {
        form_.Button6->click();
    }
}

void MprisPlayer::Stop() {
    form_.Button7->click();
}

void MprisPlayer::Play() {
    form_.Button6->click();
}

// Playback has no seeking (CanSeek is false): both are ignored, as MPRIS asks.
void MprisPlayer::Seek(qlonglong) {}

void MprisPlayer::SetPosition(const QDBusObjectPath&, qlonglong) {}

void MprisPlayer::OpenUri(const QString& uri) {
    RunHandler(&form_, [this, &uri] { form_.OpenItems(DesktopApplication::FromUris({uri})); });
}

} // namespace korvel
