#pragma once
// The window taken away under the program: its X window destroyed (a window manager's or
// xdotool's windowclose), or the connection to the X server lost (the server ended). Qt
// runs no close for either: it goes on with an invisible window in the first case and ends the
// process at once in the second. These report them, for the close sequence to run.

#include <QAbstractNativeEventFilter>
#include <functional>

class QWidget;

namespace korvel {

class WindowLoss : public QAbstractNativeEventFilter {
public:
    // `windowGone` runs from the event loop once the window's X window is destroyed;
    // `displayGone` runs on the GUI thread just before Qt ends the process for the lost connection,
    // with no event loop left to run. One at a time.
    WindowLoss(const QWidget& window, std::function<void()> windowGone,
               std::function<void()> displayGone);
    ~WindowLoss() override;
    WindowLoss(const WindowLoss&) = delete;
    WindowLoss& operator=(const WindowLoss&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    const QWidget& window_;
    std::function<void()> windowGone_;
};

} // namespace korvel
