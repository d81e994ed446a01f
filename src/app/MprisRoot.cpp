/*
 * Answers the desktop's queries about the player with fixed values and passes its Raise and Quit
 * calls on to the two callbacks given at construction.
 */
#include "MprisRoot.h"

#include "DesktopIdentity.h"

namespace korvel {

MprisRoot::MprisRoot(QObject* parent, std::function<void()> raise, std::function<void()> quit)
    : QDBusAbstractAdaptor(parent), raise_(std::move(raise)), quit_(std::move(quit)) {}

QString MprisRoot::Identity() const {
    return QStringLiteral("Korvel");
}

QString MprisRoot::DesktopEntry() const {
    return QLatin1String(kDesktopId);
}

QStringList MprisRoot::SupportedUriSchemes() const {
    return {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")};
}

QStringList MprisRoot::SupportedMimeTypes() const {
    return {QStringLiteral("audio/x-wav"), QStringLiteral("audio/mpeg"),
            QStringLiteral("audio/x-ms-wma"), QStringLiteral("audio/x-mpegurl"),
            QStringLiteral("audio/x-scpls")};
}

void MprisRoot::Raise() {
    // Called without a check, here and in Quit: an empty std::function would throw
    // std::bad_function_call, so the constructor needs both callbacks.
    raise_();
}

void MprisRoot::Quit() {
    quit_();
}

} // namespace korvel
