/*
 * Passes the D-Bus calls Open and Activate on to two callbacks and keeps the calls that arrive
 * before Attach has set them. Early opens are queued as one list per call, while any number of
 * early activations collapse into one flag. ToUris and FromUris convert between items and the form
 * sent over the bus, in which local paths become encoded file URLs and web addresses stay
 * unchanged.
 */
#include "DesktopApplication.h"

#include <QUrl>

namespace korvel {

DesktopApplication::DesktopApplication(QObject* parent) : QDBusAbstractAdaptor(parent) {}

void DesktopApplication::Attach(std::function<void(const QStringList&)> open,
                                std::function<void()> activate) {
    open_ = std::move(open);
    activate_ = std::move(activate);
    // The exchange empties the queue before the first callback runs, and open_ is already set, so
    // an Open arriving during the replay goes straight to the callback and cannot alter the list
    // being walked.
    for (const QStringList& items : std::exchange(pendingOpens_, {})) {
        open_(items);
    }
    if (std::exchange(pendingActivate_, false)) {
        activate_();
    }
}

QStringList DesktopApplication::ToUris(const QStringList& items) {
    QStringList uris;
    for (const QString& item : items) {
        uris.append(item.startsWith(QLatin1String("http://")) ||
                            item.startsWith(QLatin1String("https://"))
                        ? item
                        : QUrl::fromLocalFile(item).toString(QUrl::FullyEncoded));
    }
    return uris;
}

QStringList DesktopApplication::FromUris(const QStringList& uris) {
    QStringList items;
    for (const QString& uri : uris) {
        const QUrl url(uri);
        items.append(url.isLocalFile() ? url.toLocalFile() : uri);
    }
    return items;
}

void DesktopApplication::Activate(const QVariantMap&) {
    if (activate_) {
        activate_();
    } else {
        pendingActivate_ = true;
    }
}

void DesktopApplication::Open(const QStringList& uris, const QVariantMap& platformData) {
    const QStringList items = FromUris(uris);
    if (open_) {
        open_(items);
    } else {
        pendingOpens_.append(items);
    }
    Activate(platformData);
}

// The player has no actions; the desktop only calls what the desktop entry lists.
void DesktopApplication::ActivateAction(const QString&, const QVariantList&,
                                        const QVariantMap& platformData) {
    Activate(platformData);
}

} // namespace korvel
