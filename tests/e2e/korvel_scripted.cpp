// korvel as main() runs it, for the exit tests: the power-off is never reachable, and the
// simultaneous write is ticked before the songs of the command line start.
// KORVEL_SCRIPTED_BOX=<box>=<text> types the text into the box named so (Edit9=x).
#include "app/KorvelMain.h"
#include "app/Marlevo.h"
#include "platform/power/PowerOffService.h"

#include <QCheckBox>
#include <QLineEdit>

int main(int argc, char** argv) {
    korvel::KorvelStart start;
    start.powerOff = [] { return std::unique_ptr<korvel::PowerOffService>(); };
    start.shown = [](korvel::TForm1& form) {
        form.CheckBox3->setChecked(true);
        const QString box = qEnvironmentVariable("KORVEL_SCRIPTED_BOX");
        if (auto* edit = form.findChild<QLineEdit*>(box.section(u'=', 0, 0)); edit != nullptr) {
            edit->setText(box.section(u'=', 1));
        }
    };
    return korvel::RunKorvel(argc, argv, start);
}
