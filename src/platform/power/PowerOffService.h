#pragma once
// The system's power-off as the window uses it at the end of the sleep timer: whether this user
// may power the machine off, and the request itself. The window is given one; only main() makes
// the one that talks to the real system.

#include <string>

namespace korvel {

class PowerOffService {
public:
    enum class Permission {
        Granted,     // allowed, possibly after the user authenticates
        Unreachable, // the service that decides could not be asked
        Refused,
    };

    virtual ~PowerOffService() = default;

    virtual Permission CanPowerOff() = 0;
    // Asks for the power-off without forcing it; empty when the request was accepted, else why not.
    virtual std::string PowerOff() = 0;
};

} // namespace korvel
