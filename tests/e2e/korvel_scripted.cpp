// korvel as main() runs it, for the exit tests: the power-off is never reachable, and once the
// window shows, the song named last on the command line is added, the simultaneous write ticked
// and PLAY pressed.
#include "KorvelMain.h"
#include "Marlevo.h"
#include "platform/power/PowerOffService.h"

#include <QCheckBox>
#include <QPushButton>
#include <string>

int main(int argc, char** argv) {
    const QString song = argc > 1 ? QString::fromLocal8Bit(argv[argc - 1]) : QString();
    korvel::KorvelStart start;
    start.powerOff = [] { return std::unique_ptr<korvel::PowerOffService>(); };
    start.shown = [song](korvel::TForm1& form) {
        form.openSongDialog = [song] { return song; };
        form.Button5->click();
        form.CheckBox3->setChecked(true);
        form.Button6->click();
    };
    return korvel::RunKorvel(argc, argv, start);
}
