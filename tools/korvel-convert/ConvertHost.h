#pragma once
// The engine's owner in korvel-convert: no window, no device, no playlist. Log lines go to a
// stream; each fill of the export reports progress.

#include "engine/EngineHost.h"

#include <functional>
#include <ostream>

namespace korvel {

// One line in one write, so that the lines of conversions run side by side on one stream stay
// whole.
void WriteLine(std::ostream& out, const std::string& line);

class ConvertHost : public EngineHost {
public:
    explicit ConvertHost(std::ostream& log) : log_(log) {}

    void Log(const std::string& line) override;
    void MessageBox(const std::string& text, const std::string& caption) override;
    void SetPositionText(const std::string&) override;

    // Called once per fill of the export.
    std::function<void()> progress;
    // A progress line is on the terminal: a log line first clears it.
    bool progressOnScreen = false;
    // The last message box and log line, which korvel-convert turns into its error.
    std::string lastMessage;
    std::string lastLine;

private:
    std::ostream& log_;
};

} // namespace korvel
