/*
 * Turns the engine's callbacks into stream output and keeps the latest log line and message for
 * the caller.
 */
#include "ConvertHost.h"

namespace korvel {

void ConvertHost::Log(const std::string& line) {
    if (progressOnScreen) {
        log_ << "\r\033[K";
        progressOnScreen = false;
    }
    log_ << line << '\n';
    lastLine = line;
}

void ConvertHost::MessageBox(const std::string& text, const std::string& caption) {
    lastMessage = text;
    log_ << caption << ": " << text << '\n';
}

void ConvertHost::SetPositionText(const std::string&) {
    // Calling an empty std::function throws, so an unset callback is skipped.
    if (progress) {
        progress();
    }
}

} // namespace korvel
