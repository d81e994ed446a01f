/*
 * Asks logind over D-Bus whether the machine may be powered off, and sends the request itself.
 * Both methods block until a reply or an error comes back, and neither relies on the other having
 * been called. Every failure is turned into a return value.
 */
#include "platform/power/LogindPowerOff.h"

#include <QDBusMessage>
#include <QVariant>

namespace korvel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

std::string ErrorText(const QDBusMessage& reply) {
    // The separator keeps the result non-empty even when the reply has neither name nor message;
    // PowerOff's callers read an empty string as success.
    return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
}

} // namespace

LogindPowerOff::LogindPowerOff(QDBusConnection bus) : bus_(std::move(bus)) {}

PowerOffService::Permission LogindPowerOff::CanPowerOff() {
    if (!bus_.isConnected()) {
        return Permission::Unreachable;
    }
    const QDBusMessage reply = bus_.call(
        QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("CanPowerOff")));
    // An error reply or one without arguments says nothing about the user's rights, so it counts
    // as Unreachable and not as Refused.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return Permission::Unreachable;
    }
    const QString answer = reply.arguments().constFirst().toString();
    if (answer == QLatin1String("yes") || answer == QLatin1String("challenge")) {
        return Permission::Granted;
    }
    // "no", "na" and any answer not recognised above end here, so an unexpected reply never grants
    // permission.
    return Permission::Refused;
}

std::string LogindPowerOff::PowerOff() {
    if (!bus_.isConnected()) {
        return "not connected to " + bus_.name().toStdString();
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("PowerOff"));
    call << false; // not interactive
    const QDBusMessage reply = bus_.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return ErrorText(reply);
    }
    return {};
}

} // namespace korvel
