#pragma once
// SIGTERM, SIGINT and SIGHUP (logout, shutdown, kill, Ctrl+C, a closed terminal) brought onto the
// GUI thread: the signal handler only writes a byte to a pipe, which the event loop reads.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace korvel {

class ExitSignals : public QObject {
public:
    // One at a time; `received` runs on the GUI thread, once per signal.
    explicit ExitSignals(std::function<void()> received);
    ~ExitSignals() override;
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

private:
    void Drain();

    std::function<void()> received_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace korvel
