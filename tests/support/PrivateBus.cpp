/*
 * Starts a dbus-daemon, hands out connections to it, runs dbus-send against it and records
 * property changes. The constructor finds the program, writes the configuration, starts the daemon
 * and reads its address, in that order. A step that fails sets reason_ and returns, which leaves
 * address_ empty, and that is what Ready tests. Connect and Send both use the address. Connection
 * names are collected so that the destructor can close them before it ends the daemon.
 */
#include "PrivateBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

namespace korvel::test {

namespace {

// %1 becomes the temporary folder, in which the daemon makes its socket.
const QString kConfig = QStringLiteral(
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:dir=%1</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\"/>\n"
    "    <allow receive_sender=\"*\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n");

} // namespace

PrivateBus::PrivateBus() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        reason_ = "dbus-daemon is not installed";
        return;
    }
    if (!dir_.isValid()) {
        reason_ = "no temporary folder for the bus";
        return;
    }
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        reason_ = "cannot write the bus configuration";
        return;
    }
    file.write(kConfig.arg(dir_.path()).toUtf8());
    file.close();

    // --nofork keeps the daemon the direct child of daemon_, so that terminate() reaches it. The
    // address goes to standard output, so the wait for readable data below is a wait for the
    // address.
    daemon_.start(program, {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                            QStringLiteral("--config-file=") + config});
    if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(10000)) {
        reason_ = "dbus-daemon did not start: " + daemon_.errorString().toStdString();
        return;
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    for (const QString& name : connections_) {
        QDBusConnection::disconnectFromBus(name);
    }
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::Connect() {
    // Two buses with counters of their own would both name their first connection korvel-test-0.
    static int made = 0; // connection names are per process
    const QString name = QStringLiteral("korvel-test-%1").arg(made++);
    connections_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

PrivateBus::Reply PrivateBus::Send(const QStringList& args) const {
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral("dbus-send"),
                 QStringList{QStringLiteral("--bus=") + address_, QStringLiteral("--print-reply")} +
                     args);
    // Each round gives events up to 10 ms and the client 1 ms, until the client ends or 20 seconds
    // have passed.
    const QDeadlineTimer deadline(20000);
    while (client.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        client.waitForFinished(1);
    }
    Reply reply;
    if (client.state() == QProcess::NotRunning) {
        reply.exitCode = client.exitCode();
    } else {
        // exitCode keeps its -1 here; what the client wrote before the kill is still read below.
        client.kill();
        client.waitForFinished();
    }
    reply.output = QString::fromUtf8(client.readAll());
    return reply;
}

PropertiesChangedRecorder::PropertiesChangedRecorder(QDBusConnection bus, const QString& path) {
    // The empty service name matches any sender, so the path alone picks whose changes are
    // recorded.
    bus.connect(QString(), path, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this,
                SLOT(Changed(QString, QVariantMap, QStringList)));
}

void PropertiesChangedRecorder::Changed(const QString& interface, const QVariantMap& changed,
                                        const QStringList&) {
    Change change{interface, changed};
    for (QVariant& value : change.changed) {
        // QtDBus delivers a nested map still marshalled, as a QDBusArgument; plain values need no
        // unpacking and stay as they are.
        if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            value = qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
        }
    }
    changes.append(change);
}

} // namespace korvel::test
