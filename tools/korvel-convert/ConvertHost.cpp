#include "ConvertHost.h"

namespace korvel {

void WriteLine(std::ostream& out, const std::string& line) {
    out << (line + '\n') << std::flush;
}

void ConvertHost::Write(const std::string& line) {
    if (progressOnScreen) {
        log_ << "\r\033[K";
        progressOnScreen = false;
    }
    WriteLine(log_, line);
}

void ConvertHost::Log(const std::string& line) {
    if (verbosity_ == Verbosity::Verbose) {
        Write(line);
    }
    lastLine = line;
}

void ConvertHost::Warn(const std::string& line) {
    if (verbosity_ == Verbosity::Verbose) {
        Write(line);
    } else if (verbosity_ == Verbosity::Normal) {
        Write("korvel-convert: " + subject + ": " + line);
    }
    lastLine = line;
}

void ConvertHost::Note(const std::string& line) const {
    if (verbosity_ != Verbosity::Quiet) {
        WriteLine(log_, "korvel-convert: " + line);
    }
}

void ConvertHost::MessageBox(const std::string& text, const std::string& caption) {
    lastMessage = text;
    if (verbosity_ == Verbosity::Verbose) {
        Write(caption + ": " + text);
    }
}

void ConvertHost::SetPositionText(const std::string&) {
    if (progress) {
        progress();
    }
}

} // namespace korvel
