#pragma once
// org.freedesktop.Application on the player's object: how a later `korvel FILE...` (or the
// desktop) hands its files to the running player. Requests that arrive before the window is
// ready wait for it.

#include <QDBusAbstractAdaptor>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace korvel {

class DesktopApplication : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit DesktopApplication(QObject* parent);

    // `open` gets the items of each Open (paths and http:// addresses), `activate` raises the
    // window; both run on the GUI thread, the queued requests first.
    void Attach(std::function<void(const QStringList& items)> open, std::function<void()> activate);

    // The URIs Open carries for command-line items, and the items again.
    static QStringList ToUris(const QStringList& items);
    static QStringList FromUris(const QStringList& uris);

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& action, const QVariantList& parameter,
                        const QVariantMap& platformData);

private:
    std::function<void(const QStringList&)> open_;
    std::function<void()> activate_;
    QList<QStringList> pendingOpens_;
    bool pendingActivate_ = false;
};

} // namespace korvel
