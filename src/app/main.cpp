/*
 * Starts the player with a power-off backend that talks to logind over the D-Bus system bus.
 */
#include "KorvelMain.h"
#include "platform/power/LogindPowerOff.h"

int main(int argc, char** argv) {
    korvel::KorvelStart start;
    start.powerOff = [] {
        return std::make_unique<korvel::LogindPowerOff>(QDBusConnection::systemBus());
    };
    return korvel::RunKorvel(argc, argv, start);
}
