/*
 * Answers power-off calls over D-Bus from a worker thread and lets the test read back what was
 * asked. Serve puts the manager object on that thread, so its slots run there, while PowerOffCalls
 * reads the record on the caller's thread. The list that both sides touch is locked.
 */
#include "FakeLogind.h"

#include <QMutex>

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

FakeLogind::FakeLogind() {
    if (bus_.Ready()) {
        thread_.start();
    }
}

FakeLogind::~FakeLogind() {
    // The thread must have ended before the members go: manager_ is destroyed first, and no slot
    // may still be running on it.
    thread_.quit();
    thread_.wait();
}

void FakeLogind::Serve(const QString& answer) {
    if (manager_) {
        return; // one manager per bus
    }
    manager_ = std::make_unique<FakeLogindManager>(answer);
    manager_->moveToThread(&thread_);
    QDBusConnection bus = Connect();
    // The object is registered before the name, so a client that sees the name owned finds the
    // object there.
    bus.registerObject(QStringLiteral("/org/freedesktop/login1"), manager_.get(),
                       QDBusConnection::ExportAllSlots);
    bus.registerService(QStringLiteral("org.freedesktop.login1"));
}

std::vector<bool> FakeLogind::PowerOffCalls() const {
    return manager_ ? manager_->Calls() : std::vector<bool>{};
}

} // namespace korvel::test

#include "FakeLogind.moc"
