#pragma once
// Runs the Qt event loop, as the window's message loop does, until a condition holds.

#include <QApplication>
#include <chrono>

namespace korvel::test {

// Returns whether the condition came true within the time allowed.
template <class Done>
bool RunUntil(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace korvel::test
