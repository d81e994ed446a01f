#pragma once
// Every event handler of the window is entered through RunHandler: an error that escapes the
// handler ends it and is shown in the standard error box, and the message loop goes on.

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace korvel {

using ErrorBox = std::function<void(QWidget* parent, const QString& message)>;

// Runs one handler. A handler that runs synchronously inside another one (a text set from code
// running a change handler) lets its error travel out to the outer handler, which it ends too;
// a handler dispatched by a nested event loop (a modal dialog) is an outer one again.
void RunHandler(QWidget* parent, const std::function<void()>& handler);

// Runs a handler that Qt calls from inside another one (the close event that close() sends): an
// error must not travel on through Qt's code, so it ends here and is shown as for an outer
// handler. Returns whether the handler ran to its end.
bool RunHandlerBoundary(QWidget* parent, const std::function<void()>& handler);

// Whether a handler is running; a modal dialog's event loop may be running inside one.
bool HandlerRunning();

// Replaces the box that shows handler errors (the default is a critical QMessageBox titled with
// the application name); returns the previous one.
ErrorBox SetErrorBox(ErrorBox box);

// The text the box shows for an error message: a period is added unless the text ends in one.
QString ErrorBoxText(const QString& message);

// Connects a signal to a handler entered through RunHandler; the signal's arguments are dropped.
template <typename Sender, typename Signal>
QMetaObject::Connection ConnectHandler(Sender* sender, Signal signal, QWidget* parent,
                                       std::function<void()> handler) {
    return QObject::connect(sender, signal, parent, [parent, handler = std::move(handler)] {
        RunHandler(parent, handler);
    });
}

} // namespace korvel
