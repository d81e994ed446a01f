#include "WindowLoss.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <utility>
#include <xcb/xcb.h>

namespace korvel {

namespace {

QtMessageHandler previousHandler = nullptr;
std::function<void()> displayGone;

// Qt's xcb plugin says this once it finds the connection broken, and then calls exit(1).
bool ConnectionLost(QtMsgType type, const QString& message) {
    return type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
}

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
    const bool guiThread = QCoreApplication::instance() != nullptr &&
                           QThread::currentThread() == QCoreApplication::instance()->thread();
    if (guiThread && displayGone && ConnectionLost(type, message)) {
        // Once: a warning from inside the close must not start it again.
        std::exchange(displayGone, nullptr)();
    }
}

} // namespace

WindowLoss::WindowLoss(const QWidget& window, std::function<void()> windowGone,
                       std::function<void()> onDisplayGone)
    : window_(window), windowGone_(std::move(windowGone)) {
    displayGone = std::move(onDisplayGone);
    previousHandler = qInstallMessageHandler(OnMessage);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowLoss::~WindowLoss() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    displayGone = nullptr;
}

bool WindowLoss::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) {
        return false;
    }
    // A window Qt destroys itself has lost its id by the time the notification comes.
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    if (window_.internalWinId() != 0 && destroyed->window == window_.internalWinId()) {
        // Not from inside Qt's event dispatch: the close shows boxes and ends the loop.
        QTimer::singleShot(0, QCoreApplication::instance(), windowGone_);
    }
    return false;
}

} // namespace korvel
