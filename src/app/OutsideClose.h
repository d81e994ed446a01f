#pragma once
// The close asked for from outside the window: an exit signal, the sound menu's Quit, the window
// or its display taken away. It runs the window's close sequence at the top of the event loop;
// what ends the program then is the caller's `ended`.

#include <functional>

namespace korvel {

class TForm1;

class OutsideClose {
public:
    // `ended` runs once the window has closed, with the program's exit status: 1 when a box that
    // does not convert left settings unsaved.
    OutsideClose(TForm1& form, std::function<void(int status)> ended);

    // The first request runs the window's close, which a box that does not convert abandons as
    // any close; a later one ends the program after saving what can be saved.
    void Request();
    // The window is gone: there is nothing left to correct a box in, so the program ends as on a
    // second request.
    void End();
    // The display is gone and Qt ends the process when this returns: the close runs now, even
    // under a handler that waits on a dialog.
    void EndNow();

private:
    void Attempt();
    void Finish();

    TForm1& form_;
    std::function<void(int)> ended_;
    int requests_ = 0;
    bool evenIfUnsaved_ = false;
    bool waiting_ = false;
};

} // namespace korvel
