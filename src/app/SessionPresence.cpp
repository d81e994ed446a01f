/*
 * Puts the player on the session bus in steps. ClaimInstance comes first and decides the rest:
 * when the name is taken, HandOver sends the items to its owner; otherwise Serve connects the
 * finished window. Two plain QObjects carry the adaptors, one for the instance and one for MPRIS,
 * and own them as children.
 */
#include "SessionPresence.h"

#include "DesktopApplication.h"
#include "DesktopIdentity.h"
#include "Handler.h"
#include "Marlevo.h"
#include "MprisPlayer.h"
#include "MprisRoot.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace korvel {

namespace {

constexpr int kHandOverTimeoutMs = 10000;

// A taken name fails at once instead of queueing, and a later start cannot replace the owner. The
// bus must have an interface.
QDBusReply<QDBusConnectionInterface::RegisterServiceReply> RegisterName(QDBusConnection& bus,
                                                                        const char* name) {
    return bus.interface()->registerService(QLatin1String(name),
                                            QDBusConnectionInterface::DontQueueService,
                                            QDBusConnectionInterface::DontAllowReplacement);
}

void RaiseWindow(TForm1& form) {
    // showNormal brings back a minimised window, raise puts it on top and activateWindow asks for
    // the focus.
    form.showNormal();
    form.raise();
    form.activateWindow();
}

} // namespace

// instance_ is declared before application_, so it exists when it becomes the adaptor's parent.
SessionPresence::SessionPresence(QDBusConnection bus)
    : bus_(std::move(bus)), application_(new DesktopApplication(&instance_)) {}

SessionPresence::~SessionPresence() {
    if (bus_.isConnected()) {
        bus_.unregisterObject(QLatin1String(kMprisPath));
        bus_.unregisterObject(QLatin1String(kInstancePath));
    }
}

SessionPresence::Claim SessionPresence::ClaimInstance() {
    if (!bus_.isConnected() || bus_.interface() == nullptr) {
        return Claim::NoBus;
    }
    // The object first: a start that finds the name must find the object behind it.
    bus_.registerObject(QLatin1String(kInstancePath), &instance_, QDBusConnection::ExportAdaptors);
    const auto reply = RegisterName(bus_, kInstanceService);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        return Claim::Owner;
    }
    // Without the name the object must not stay on the bus. An invalid reply counts as no bus, not
    // as another player.
    bus_.unregisterObject(QLatin1String(kInstancePath));
    return reply.isValid() ? Claim::Taken : Claim::NoBus;
}

// Blocks for up to ten seconds. error must not be null, and is written only on failure.
bool SessionPresence::HandOver(const QStringList& items, QString* error) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kInstanceService), QLatin1String(kInstancePath),
        QStringLiteral("org.freedesktop.Application"),
        items.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    if (!items.isEmpty()) {
        call << DesktopApplication::ToUris(items);
    }
    // Open and Activate both end with a map of platform data, sent empty; Open has the URIs before
    // it.
    call << QVariantMap();
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kHandOverTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return true;
    }
    *error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return false;
}

// The callbacks keep a reference to form, so the window must outlive the calls that reach them.
void SessionPresence::Serve(TForm1& form, std::function<void()> quit) {
    application_->Attach(
        [&form](const QStringList& items) {
            RunHandler(&form, [&form, &items] { form.OpenItems(items); });
        },
        [&form] { RaiseWindow(form); });
    if (!bus_.isConnected()) {
        return;
    }
    // The adaptors become children of mpris_ before it is registered, because registration exports
    // the adaptors it has.
    new MprisRoot(
        &mpris_, [&form] { RaiseWindow(form); }, std::move(quit));
    new MprisPlayer(&mpris_, form, bus_);
    bus_.registerObject(QLatin1String(kMprisPath), &mpris_, QDBusConnection::ExportAdaptors);
    // One player per session, so the MPRIS name is free unless another program took it.
    RegisterName(bus_, kMprisService);
}

} // namespace korvel
