#pragma once
// What the player tells the window that shows it, and what it leaves to the window: the timed
// start of the next entry and the close of the stream connection, whose socket the window holds.

#include <string>

namespace korvel {

class PlayerView {
public:
    virtual ~PlayerView() = default;

    // One entry of the log box.
    virtual void Log(const std::string& line) = 0;
    // The playlist's current row is the one to show.
    virtual void ShowCurrentRow() = 0;
    // Whether the current entry is already waiting to start once the engine is idle.
    virtual bool StartPending() const = 0;
    // Starts the current entry once the engine is idle.
    virtual void StartWhenIdle() = 0;
    // Closes the stream connection when one is open.
    virtual void CloseConnection() = 0;
};

} // namespace korvel
