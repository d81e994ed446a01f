#include "ConvertHost.h"

namespace korvel {

void WriteLine(std::ostream& out, const std::string& line) {
    out << (line + '\n') << std::flush;
}

void ConvertHost::Log(const std::string& line) {
    if (progressOnScreen) {
        log_ << "\r\033[K";
        progressOnScreen = false;
    }
    WriteLine(log_, line);
    lastLine = line;
}

void ConvertHost::MessageBox(const std::string& text, const std::string& caption) {
    lastMessage = text;
    WriteLine(log_, caption + ": " + text);
}

void ConvertHost::SetPositionText(const std::string&) {
    if (progress) {
        progress();
    }
}

} // namespace korvel
