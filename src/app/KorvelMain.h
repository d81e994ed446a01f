#pragma once
// The program around the window: the application object, the exit signals and the session
// manager's quit, which run the window's close sequence, and the message loop.

#include <functional>
#include <memory>

namespace korvel {

class PowerOffService;
class TForm1;

struct KorvelStart {
    // Made once the application object exists; main() makes the one of the real system.
    std::function<std::unique_ptr<PowerOffService>()> powerOff;
    // Runs once the window is shown.
    std::function<void(TForm1&)> shown;
};

int RunKorvel(int argc, char** argv, const KorvelStart& start);

} // namespace korvel
