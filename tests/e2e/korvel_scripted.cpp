// korvel as main() runs it, for the exit tests: the power-off is never reachable, and the
// simultaneous write is ticked before the songs of the command line start.
#include "KorvelMain.h"
#include "Marlevo.h"
#include "platform/power/PowerOffService.h"

#include <QCheckBox>

int main(int argc, char** argv) {
    korvel::KorvelStart start;
    start.powerOff = [] { return std::unique_ptr<korvel::PowerOffService>(); };
    start.shown = [](korvel::TForm1& form) { form.CheckBox3->setChecked(true); };
    return korvel::RunKorvel(argc, argv, start);
}
