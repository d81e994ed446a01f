/*
 * Decides where an error thrown by an event handler stops. A stack holds the event-loop level of
 * the running handlers; RunHandler calls straight through when the top equals the current level,
 * and otherwise goes to RunHandlerBoundary, which pushes the level, catches the error and shows it
 * in the replaceable box.
 */
#include "Handler.h"

#include "Conversion.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <exception>
#include <vector>

namespace korvel {

namespace {

ErrorBox& CurrentBox() {
    static ErrorBox box = [](QWidget* parent, const QString& message) {
        QMessageBox::critical(parent, QCoreApplication::applicationName(), message);
    };
    return box;
}

// Event-loop level of each handler that is running, innermost last. GUI thread only.
std::vector<int>& RunningHandlers() {
    static std::vector<int> levels;
    return levels;
}

} // namespace

QString ErrorBoxText(const QString& message) {
    if (message.isEmpty() || message.endsWith(u'.')) {
        return message;
    }
    return message + u'.';
}

ErrorBox SetErrorBox(ErrorBox box) {
    ErrorBox previous = std::move(CurrentBox());
    CurrentBox() = std::move(box);
    return previous;
}

bool RunHandlerBoundary(QWidget* parent, const std::function<void()>& handler) {
    bool failed = false;
    QString message;
    auto& running = RunningHandlers();
    running.push_back(QThread::currentThread()->loopLevel());
    try {
        handler();
    } catch (const ConversionError& e) {
        failed = true;
        message = e.Message();
    } catch (const std::exception& e) {
        failed = true;
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failed = true;
        message = QStringLiteral("Unknown error");
    }
    // Popped before the box opens, so HandlerRunning() does not count this handler while its
    // message is on screen.
    running.pop_back();
    if (failed) {
        CurrentBox()(parent, ErrorBoxText(message));
    }
    return !failed;
}

void RunHandler(QWidget* parent, const std::function<void()>& handler) {
    const auto& running = RunningHandlers();
    // If a level 1 handler opens a dialog, handlers dispatched there run at level 2, which differs
    // from the top, so they get their own boundary.
    if (!running.empty() && running.back() == QThread::currentThread()->loopLevel()) {
        handler();
        return;
    }
    RunHandlerBoundary(parent, handler);
}

bool HandlerRunning() {
    return !RunningHandlers().empty();
}

} // namespace korvel
