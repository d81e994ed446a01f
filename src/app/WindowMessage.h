#pragma once
// A window message posted to the main window's queue, as the output device and the engine post
// them; handled in queue order with user input.

#include <QEvent>
#include <cstdint>

namespace korvel {

class WindowMessage : public QEvent {
public:
    static QEvent::Type EventType() {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    WindowMessage(unsigned message, uintptr_t wParam, void* lParam)
        : QEvent(EventType()), message(message), wParam(wParam), lParam(lParam) {}

    const unsigned message;
    const uintptr_t wParam;
    void* const lParam;
};

} // namespace korvel
