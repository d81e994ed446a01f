#pragma once
// A private D-Bus bus of the test's own and on it a stand-in for systemd-logind's manager:
// CanPowerOff answers what the test says, PowerOff calls are recorded. The real system bus is
// never touched.

#include "PrivateBus.h"

#include <QThread>
#include <memory>
#include <string>
#include <vector>

namespace korvel::test {

class FakeLogindManager;

class FakeLogind {
public:
    FakeLogind();
    ~FakeLogind();
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    // False, with the reason, when the bus could not be started.
    bool Ready() const { return bus_.Ready(); }
    const std::string& Reason() const { return bus_.Reason(); }
    const QString& Address() const { return bus_.Address(); }

    // Takes the name org.freedesktop.login1 with a manager answering CanPowerOff with `answer`;
    // until then the name has no owner, as on a system without logind. Once per bus.
    void Serve(const QString& answer);
    // The `interactive` argument of each PowerOff call so far.
    std::vector<bool> PowerOffCalls() const;

    // A new connection to the bus for the code under test.
    QDBusConnection Connect() { return bus_.Connect(); }

private:
    PrivateBus bus_;
    QThread thread_;
    std::unique_ptr<FakeLogindManager> manager_;
};

} // namespace korvel::test
