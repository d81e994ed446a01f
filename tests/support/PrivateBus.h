#pragma once
// A private D-Bus session bus of the test's own: a dbus-daemon with its own configuration in a
// temporary folder, stopped with the test. The user's and the system's buses are never touched.

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <string>

namespace korvel::test {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // False, with the reason, when the bus could not be started.
    bool Ready() const { return !address_.isEmpty(); }
    const std::string& Reason() const { return reason_; }
    // What DBUS_SESSION_BUS_ADDRESS says to a process that should use this bus.
    const QString& Address() const { return address_; }

    // A new connection to the bus, closed with the bus.
    QDBusConnection Connect();

    struct Reply {
        int exitCode = -1; // -1: did not finish in time
        QString output;
    };
    // Runs a real client, `dbus-send --print-reply` with these arguments, while this process's
    // event loop runs, so that objects of this process can answer it.
    Reply Send(const QStringList& args) const;

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    std::string reason_;
    QStringList connections_;
};

} // namespace korvel::test

namespace korvel::test {

// The PropertiesChanged signals that one object path sends on a bus, as they arrive.
class PropertiesChangedRecorder : public QObject {
    Q_OBJECT
public:
    PropertiesChangedRecorder(QDBusConnection bus, const QString& path);

    struct Change {
        QString interface;
        QVariantMap changed; // nested maps (Metadata) already unpacked
    };
    QList<Change> changes;

private slots:
    void Changed(const QString& interface, const QVariantMap& changed,
                 const QStringList& invalidated);
};

} // namespace korvel::test
