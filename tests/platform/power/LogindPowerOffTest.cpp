/*
 * Runs LogindPowerOff against a fake manager, against a bus without a manager and against a bus
 * address that does not exist, checking that an empty string means success and a failure carries
 * text.
 */
#include "platform/power/LogindPowerOff.h"

#include "FakeLogind.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would not
// end the test.
#define REQUIRE_BUS(bus)                                                                           \
    if (!(bus).Ready()) {                                                                          \
        GTEST_SKIP() << (bus).Reason();                                                            \
    }

TEST(LogindPowerOff, RequestIsANonInteractivePowerOffThatTheManagerReceives) {
    test::FakeLogind logind;
    REQUIRE_BUS(logind);
    logind.Serve(QStringLiteral("yes"));
    LogindPowerOff power(logind.Connect());
    EXPECT_EQ(power.PowerOff(), "");
    // Exactly one call arrived, with its interactive argument false.
    EXPECT_EQ(logind.PowerOffCalls(), std::vector<bool>{false});
}

TEST(LogindPowerOff, WithoutLogindOnTheBusBothCallsFail) {
    test::FakeLogind logind;
    REQUIRE_BUS(logind);
    // Serve() is not called here, so the bus works but nobody owns the manager's name.
    LogindPowerOff power(logind.Connect());
    EXPECT_EQ(power.CanPowerOff(), PowerOffService::Permission::Unreachable);
    const std::string error = power.PowerOff();
    EXPECT_NE(error.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos) << error;
}

TEST(LogindPowerOff, ABusThatCannotBeReachedIsUnreachable) {
    LogindPowerOff power(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/korvel-test-bus"), QStringLiteral("nowhere")));
    EXPECT_EQ(power.CanPowerOff(), PowerOffService::Permission::Unreachable);
    EXPECT_NE(power.PowerOff(), "");
    // Qt keeps named connections for the whole process, so the name is released here.
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

} // namespace
} // namespace korvel
