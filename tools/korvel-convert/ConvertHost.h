#pragma once
// The engine's owner in korvel-convert: no window, no device, no playlist. Log lines go to a
// stream as much as the verbosity asks; each fill of the export reports progress.

#include "engine/EngineHost.h"

#include <functional>
#include <ostream>

namespace korvel {

// One line in one write, so that the lines of conversions run side by side on one stream stay
// whole.
void WriteLine(std::ostream& out, const std::string& line);

enum class Verbosity {
    Quiet,   // errors only
    Normal,  // a summary line, warnings and errors, each naming its file
    Verbose, // the player's log as well
};

class ConvertHost : public EngineHost {
public:
    ConvertHost(std::ostream& log, Verbosity verbosity) : log_(log), verbosity_(verbosity) {}

    void Log(const std::string& line) override;
    void Warn(const std::string& line) override;
    void MessageBox(const std::string& text, const std::string& caption) override;
    void SetPositionText(const std::string&) override;

    // The engine writes to a temporary beside the output: its lines name the output instead.
    void ShowPathAs(std::string written, std::string shown);

    // A line of korvel-convert's own about `subject`, shown unless quiet.
    void Note(const std::string& line) const;

    // The file the warnings are about.
    std::string subject;
    // Called once per fill of the export.
    std::function<void()> progress;
    // A progress line is on the terminal: a log line first clears it.
    bool progressOnScreen = false;
    // The last message box and log line, which korvel-convert turns into its error.
    std::string lastMessage;
    std::string lastLine;

private:
    void Write(const std::string& line);
    std::string Shown(std::string line) const;
    std::string writtenPath_;
    std::string shownPath_;
    std::ostream& log_;
    Verbosity verbosity_;
};

} // namespace korvel
