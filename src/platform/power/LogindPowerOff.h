#pragma once
// Power-off through systemd-logind's manager object on the given bus: CanPowerOff answers "yes",
// "challenge", "no" or "na"; the request is PowerOff(false), which never prompts.

#include "platform/power/PowerOffService.h"

#include <QDBusConnection>

namespace korvel {

class LogindPowerOff : public PowerOffService {
public:
    // main() passes the system bus; tests pass a private bus of their own.
    explicit LogindPowerOff(QDBusConnection bus);

    Permission CanPowerOff() override;
    std::string PowerOff() override;

private:
    QDBusConnection bus_;
};

} // namespace korvel
