/*
 * Presents the player on D-Bus under the MPRIS player interface. Calls from the desktop go through
 * RunHandler to the player or the form, and a volume goes in as text of the window's volume box.
 * Changes come back by the form's signals and the box's textChanged, are noted in status_,
 * metadata_ and volume_, and leave as PropertiesChanged through Announce. The track's description
 * is built when playback leaves Stopped or a stream's title changes, and the Metadata property
 * hands out that stored copy in between.
 */
#include "MprisPlayer.h"

#include "DesktopApplication.h"
#include "DesktopIdentity.h"
#include "Handler.h"
#include "Marlevo.h"
#include "filekind/FileKind.h"
#include "tags/TrackTags.h"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>

namespace korvel {

namespace {

// MPRIS reserves this object path for having no track; the constructor puts it into the metadata
// until the first start.
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

std::optional<TagFormat> TagFormatOf(const std::string& path) {
    switch (KindOfFile(path)) {
    case FileKind::Wav:
        return TagFormat::Wav;
    case FileKind::Mp3:
        return TagFormat::Mpeg;
    case FileKind::Wma:
        return TagFormat::Asf;
    default:
        // With no format TrackMetadata reads no tags, and the file name stays the title.
        return std::nullopt;
    }
}

// The cover as a file a desktop can show: in the cache, named by its content, so that each
// picture is written once and a track's cover never shows another's.
QString CoverUrl(const TrackTags& tags) {
    // An empty result makes TrackMetadata leave the picture out; the failed write below ends the
    // same way.
    if (tags.cover.empty()) {
        return {};
    }
    const QByteArray bytes(reinterpret_cast<const char*>(tags.cover.data()),
                           qsizetype(tags.cover.size()));
    const QString extension = tags.coverMime == "image/png"    ? QStringLiteral("png")
                              : tags.coverMime == "image/jpeg" ? QStringLiteral("jpg")
                                                               : QStringLiteral("img");
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/korvel";
    const QString path =
        folder + "/cover-" +
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()) +
        "." + extension;
    // An existing file is taken as complete. QSaveFile makes that hold: it writes to a temporary
    // file and puts it under the final name only at commit, so a short write leaves nothing here.
    if (!QFileInfo::exists(path)) {
        QSaveFile file(path);
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) ||
            file.write(bytes) != bytes.size() || !file.commit()) {
            return {};
        }
    }
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

} // namespace

MprisPlayer::MprisPlayer(QObject* parent, TForm1& form, QDBusConnection bus)
    : QDBusAbstractAdaptor(parent), form_(form), player_(form.player), bus_(std::move(bus)) {
    // The present state is noted before the signals are connected, so the first change is compared
    // with real values.
    status_ = PlaybackStatus();
    volume_ = Volume();
    metadata_ = {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack))}};
    connect(&form_, &TForm1::transportChanged, this, [this] { TransportChanged(); });
    connect(&form_, &TForm1::streamTitleChanged, this, [this] { StreamTitleChanged(); });
    // A desktop's volume slider follows the box, whoever changed it.
    connect(form_.Edit6, &QLineEdit::textChanged, this, [this] { VolumeChanged(); });
}

QString MprisPlayer::PlaybackStatus() const {
    switch (player_.transport()) {
    case Transport::Stopped:
        return QStringLiteral("Stopped");
    case Transport::Paused:
        return QStringLiteral("Paused");
    case Transport::Playing:
        break;
    }
    return QStringLiteral("Playing");
}

qlonglong MprisPlayer::Position() const {
    // MPRIS counts positions in microseconds and nothing is converted here, so the player's count
    // has to be in that unit.
    return player_.Position();
}

double MprisPlayer::Volume() const {
    // 0 dB gives 1.0, -20 dB gives 0.1 and 6 dB about 2.0.
    return std::pow(10.0, 0.05 * player_.VolumeDb());
}

void MprisPlayer::SetVolume(double factor) {
    // Zero and negative factors have no logarithm and take the lowest level; NaN fails the
    // comparison and goes the same way.
    const double db = factor > 0.0 ? 20.0 * std::log10(factor) : -double(kLevelLimitDb);
    // Clamping comes before rounding, so the value fits the int. A factor of 0.5 is -6.02 dB, goes
    // into the box as -6 and, once that is the player's volume, reads back as about 0.501.
    const int box = int(std::lround(std::clamp(db, -double(kLevelLimitDb), double(kLevelLimitDb))));
    RunHandler(&form_, [this, box] { form_.Edit6->setText(QString::number(box)); });
}

bool MprisPlayer::CanGoNext() const {
    return player_.HasNext();
}

bool MprisPlayer::CanGoPrevious() const {
    return player_.HasPrevious();
}

QVariantMap MprisPlayer::TrackMetadata() {
    const std::string& path = player_.playlist().CurrentRow().path;
    const QString entry = QString::fromStdString(path);
    const bool stream = IsStreamAddress(path);
    QVariantMap track;
    // The counter rises with each description built, so every new title of one stream also gets a
    // fresh id: .../track/1, then .../track/2.
    track[QStringLiteral("mpris:trackid")] = QVariant::fromValue(QDBusObjectPath(
        QStringLiteral("%1/track/%2").arg(QLatin1String(kInstancePath)).arg(++tracks_)));
    track[QStringLiteral("xesam:url")] =
        stream ? entry : QUrl::fromLocalFile(entry).toString(QUrl::FullyEncoded);
    // The fallback title, overwritten below when the stream or the tags supply one that is not
    // empty.
    track[QStringLiteral("xesam:title")] = stream ? entry : QFileInfo(entry).fileName();
    // With titles switched off, the address stays the title even if the receiver holds one.
    if (stream && player_.connection().askTitles()) {
        const StreamReceiver& receiver = player_.streamReceiver();
        if (!receiver.StreamTitle().empty()) {
            track[QStringLiteral("xesam:title")] = QString::fromStdString(receiver.StreamTitle());
        }
        if (!receiver.StationName().empty()) {
            track[QStringLiteral("xesam:album")] = QString::fromStdString(receiver.StationName());
        }
    }
    const std::optional<TagFormat> format = stream ? std::nullopt : TagFormatOf(path);
    if (format) {
        const TrackTags tags = ReadTrackTags(path, *format);
        if (!tags.title.empty()) {
            track[QStringLiteral("xesam:title")] = QString::fromStdString(tags.title);
        }
        if (!tags.artist.empty()) {
            // MPRIS defines the artist as a list of strings, so a single name is wrapped in one.
            track[QStringLiteral("xesam:artist")] =
                QStringList{QString::fromStdString(tags.artist)};
        }
        if (!tags.album.empty()) {
            track[QStringLiteral("xesam:album")] = QString::fromStdString(tags.album);
        }
        if (tags.trackNumber > 0) {
            track[QStringLiteral("xesam:trackNumber")] = tags.trackNumber;
        }
        if (const QString art = CoverUrl(tags); !art.isEmpty()) {
            track[QStringLiteral("mpris:artUrl")] = art;
        }
    }
    // A negative duration stands for an unknown length, and the entry is then left out.
    if (const int64_t length = player_.Duration(); length >= 0) {
        track[QStringLiteral("mpris:length")] = qlonglong(length);
    }
    return track;
}

void MprisPlayer::TransportChanged() {
    QVariantMap changed;
    const QString status = PlaybackStatus();
    // The signal can arrive with the status unchanged; nothing is announced then.
    if (status == status_) {
        return;
    }
    // status_ still holds the old state here, so it must not be updated earlier. Stopped to
    // Playing sends the metadata, both row flags and the status; Playing to Paused sends the
    // status alone and keeps the track id.
    if (status_ == QLatin1String("Stopped")) {
        metadata_ = TrackMetadata();
        changed[QStringLiteral("Metadata")] = metadata_;
        // A new track: the rows around it may be others.
        changed[QStringLiteral("CanGoNext")] = CanGoNext();
        changed[QStringLiteral("CanGoPrevious")] = CanGoPrevious();
    }
    status_ = status;
    changed[QStringLiteral("PlaybackStatus")] = status_;
    Announce(changed);
}

void MprisPlayer::StreamTitleChanged() {
    // No comparison is needed, because ShowStreamTitle has already dropped repeated titles.
    metadata_ = TrackMetadata();
    Announce({{QStringLiteral("Metadata"), metadata_}});
}

void MprisPlayer::VolumeChanged() {
    const double volume = Volume();
    // Exact comparison works: the same dB value always gives the same double, so an edit that
    // leaves the dB as it was stays silent.
    if (volume == volume_) {
        return;
    }
    volume_ = volume;
    Announce({{QStringLiteral("Volume"), volume_}});
}

void MprisPlayer::Announce(const QVariantMap& changed) {
    // Qt's adaptor does not send PropertiesChanged by itself, so the signal is built by hand.
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(kMprisPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the new values and the names of properties changed without
    // a value; the last list is empty because the values are sent along.
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    bus_.send(signal);
}

// Each call runs as the window's handlers do, an error ending it in the window's error box.
void MprisPlayer::Next() {
    RunHandler(&form_, [this] { player_.Next(); });
}

void MprisPlayer::Previous() {
    RunHandler(&form_, [this] { player_.Previous(); });
}

void MprisPlayer::Pause() {
    // MPRIS gives Pause no effect unless something is playing, so a paused or stopped player is
    // left alone.
    if (player_.transport() == Transport::Playing) {
        RunHandler(&form_, [this] { player_.Pause(); });
    }
}

void MprisPlayer::PlayPause() {
    if (player_.transport() == Transport::Playing) {
        RunHandler(&form_, [this] { player_.Pause(); });
    } else {
        // Stopped and Paused both lead to Play.
        RunHandler(&form_, [this] { player_.Play(); });
    }
}

void MprisPlayer::Stop() {
    RunHandler(&form_, [this] { player_.Stop(); });
}

void MprisPlayer::Play() {
    RunHandler(&form_, [this] { player_.Play(); });
}

// Playback has no seeking (CanSeek is false): both are ignored, as MPRIS asks.
void MprisPlayer::Seek(qlonglong) {}

void MprisPlayer::SetPosition(const QDBusObjectPath&, qlonglong) {}

void MprisPlayer::OpenUri(const QString& uri) {
    // The one address travels as a list of one, since FromUris takes a list.
    RunHandler(&form_, [this, &uri] { form_.OpenItems(DesktopApplication::FromUris({uri})); });
}

} // namespace korvel
