#include "FakeLogind.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace korvel::test {

// Lives on its own thread, so that the code under test may call it blockingly from the GUI thread.
class FakeLogindManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit FakeLogindManager(QString answer) : answer_(std::move(answer)) {}

    std::vector<bool> Calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

public slots:
    QString CanPowerOff() { return answer_; }
    void PowerOff(bool interactive) {
        QMutexLocker lock(&mutex_);
        calls_.push_back(interactive);
    }

private:
    const QString answer_;
    mutable QMutex mutex_;
    std::vector<bool> calls_;
};

namespace {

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

FakeLogind::FakeLogind() {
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

    daemon_.start(program, {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                            QStringLiteral("--config-file=") + config});
    if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(10000)) {
        reason_ = "dbus-daemon did not start: " + daemon_.errorString().toStdString();
        return;
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    thread_.start();
}

FakeLogind::~FakeLogind() {
    for (const QString& name : connections_) {
        QDBusConnection::disconnectFromBus(name);
    }
    thread_.quit();
    thread_.wait();
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
}

QDBusConnection FakeLogind::Connect() {
    static int made = 0; // connection names are per process
    const QString name = QStringLiteral("korvel-test-%1").arg(made++);
    connections_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

void FakeLogind::Serve(const QString& answer) {
    if (manager_) {
        return; // one manager per bus
    }
    manager_ = std::make_unique<FakeLogindManager>(answer);
    manager_->moveToThread(&thread_);
    QDBusConnection bus = Connect();
    bus.registerObject(QStringLiteral("/org/freedesktop/login1"), manager_.get(),
                       QDBusConnection::ExportAllSlots);
    bus.registerService(QStringLiteral("org.freedesktop.login1"));
}

std::vector<bool> FakeLogind::PowerOffCalls() const {
    return manager_ ? manager_->Calls() : std::vector<bool>{};
}

} // namespace korvel::test

#include "FakeLogind.moc"
