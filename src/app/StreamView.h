#pragma once
// What the stream connection's socket tells the window that shows it.

#include <string>

namespace korvel {

class StreamView {
public:
    virtual ~StreamView() = default;

    // One entry of the log box.
    virtual void Log(const std::string& line) = 0;
    // Panel 0 of the status bar.
    virtual void SetStatus(const std::string& text) = 0;
    virtual std::string StatusText() const = 0;
    // Rows were added to the playlist: the grid shows it again, the current row selected.
    virtual void ShowPlaylist() = 0;
    // A new stream title from the stream (one line of UTF-8).
    virtual void ShowTitle(const std::string& title) = 0;
    // The address as the user entered it, text before the scheme included.
    virtual std::string EnteredAddress() const = 0;
};

} // namespace korvel
