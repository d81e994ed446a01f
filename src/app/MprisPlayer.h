#pragma once
// org.mpris.MediaPlayer2.Player: the media keys and the desktop's sound menu run the player's
// transport and playlist steps, and read its transport, track and volume.

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QVariantMap>

namespace korvel {

class Player;
class TForm1;

class MprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanControl)
    Q_PROPERTY(bool CanPause READ CanControl)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    // Publishes changes as PropertiesChanged signals on `bus`.
    MprisPlayer(QObject* parent, TForm1& form, QDBusConnection bus);

    QString PlaybackStatus() const;
    double Rate() const { return 1.0; }
    // The equalizer's volume is the window's; the desktop sees full volume.
    // The volume box's dB as a linear factor; a factor set goes into the box as 20·log10 of it,
    // in whole dB within the box's range (0 its lowest).
    double Volume() const;
    void SetVolume(double factor);
    QVariantMap Metadata() const { return metadata_; }
    qlonglong Position() const;
    bool CanControl() const { return true; }
    // Whether the playlist has a row after (before) the current one; on the last row Next
    // does what the window's >>| does there, a restart of the same track.
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    bool CanSeek() const { return false; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
    void OpenUri(const QString& uri);

signals:
    void Seeked(qlonglong position);

private:
    // Follows the engine's transport: a start describes the new track, and what changed is
    // announced.
    void TransportChanged();
    // A stream's new title (and its station's name) is the track's.
    void StreamTitleChanged();
    // Announces the volume when the box's value changed it.
    void VolumeChanged();
    // PropertiesChanged of the player interface.
    void Announce(const QVariantMap& changed);
    QVariantMap TrackMetadata();

    TForm1& form_;
    Player& player_;
    QDBusConnection bus_;
    QString status_;
    QVariantMap metadata_;
    double volume_ = 1.0;
    int tracks_ = 0;
};

} // namespace korvel
