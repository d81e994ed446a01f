/*
 * Takes the engine's log lines, warnings and message boxes, puts the output's path where they name
 * the temporary, and prints as much as the verbosity allows. The latest line and message are kept
 * even when nothing is printed, so a failure's cause can still be reported. Position updates serve
 * only as ticks for the progress callback; their text is dropped.
 */
#include "ConvertHost.h"

#include <utility>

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

void ConvertHost::ShowPathAs(std::string written, std::string shown) {
    writtenPath_ = std::move(written);
    shownPath_ = std::move(shown);
}

std::string ConvertHost::Shown(std::string line) const {
    if (writtenPath_.empty()) {
        return line;
    }
    // The search resumes after the inserted text, so a shown path that contains the written one
    // cannot make this loop run forever.
    for (size_t at = line.find(writtenPath_); at != std::string::npos;
         at = line.find(writtenPath_, at + shownPath_.size())) {
        line.replace(at, writtenPath_.size(), shownPath_);
    }
    return line;
}

void ConvertHost::Log(const std::string& engineLine) {
    const std::string line = Shown(engineLine);
    if (verbosity_ == Verbosity::Verbose) {
        Write(line);
    }
    lastLine = line;
}

void ConvertHost::Warn(const std::string& engineLine) {
    const std::string line = Shown(engineLine);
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

void ConvertHost::MessageBox(const std::string& engineText, const std::string& caption) {
    const std::string text = Shown(engineText);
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
