// The main window's start-up: the initial state, the settings file, the first design of the
// bands and the levels, in this order.
#include "Conversion.h"
#include "Marlevo.h"
#include "eq/view/ResponseView.h"

#include <QCheckBox>
#include <QLineEdit>

namespace korvel {

void TForm1::StartUp() {
    adress1.clear();
    adress2.clear();

    // The engine starts at the equalizer's design rate; a new equalizer has its levels and
    // volume at 0, zero sections and a cleared table.
    Edit21->setText(QString::number(player.SampleRate()));
    PaintBox1->plotMode = 0;
    PaintBox1->DrawResponseBackground();
    PaintBox1->plotColumn = kChainColumn;

    LoadSettings();

    FillCoefficientGrid();
    ApplyLevels();

    InitPlaylistGrid();

    ShowBandType(0);
    lastBandNumber = StrToInt(Edit13->text());

    // The engine holds the ASF reader from its construction; the filter logs its set-up here.
    player.CreateLowPassFilter();

    CheckBox2->setChecked(false);
    player.equalizer().SetTestFlowPanel(false);
    PushSwitches();
}

} // namespace korvel
