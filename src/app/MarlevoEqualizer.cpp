// The equalizer controls: band editor, type buttons, levels, volume, reset, the coefficient grid
// with its USER entry, the sample-rate box and the test-flow options.
#include "Conversion.h"
#include "Handler.h"
#include "Marlevo.h"
#include "RadioGroup.h"
#include "StringGrid.h"
#include "ValueLabel.h"
#include "eq/BandText.h"
#include "eq/view/ResponseView.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace korvel {

namespace {

// Moves equalizer settings between the window's boxes and player.equalizer(), one band or the
// whole chain at a time. Edit13 picks the band; the gain, frequency and Q boxes then write their
// text into that band through their change handlers, and a type button passes the stored band on
// with SetBand and refreshes grid, label and curve. Since setText fires those same handlers, code
// that fills the boxes also stores, so Edit13 has to name the right band first. Bands count from 1
// on screen and from 0 in the engine. Level, reset and volume handlers act on the whole chain and
// refresh the headroom.
enum class OrderForcing { None, Always, WhileHpfBoostTicked };

// Ties a button to what its click does. The button is a pointer to member, so the table can be
// constant and is applied to the window with this->*.
struct TypeButton {
    QPushButton* TForm1::*button;
    int typeCode;
    OrderForcing forcing;
    const char* forcingLog;
    bool shelf; // takes Q 0.707 while CheckBox8 is ticked
};

// ConnectEqualizerHandlers and TypeButtonClick both walk this table, so a new type button needs
// just a row here. A row with OrderForcing::None may leave the log text null, because the text is
// read solely inside the forcing branch.
const TypeButton kTypeButtons[] = {
    {&TForm1::Button8, FT_LPF, OrderForcing::None, nullptr, false},
    {&TForm1::Button9, FT_HPF, OrderForcing::None, nullptr, false},
    {&TForm1::Button10, FT_BPF, OrderForcing::Always, "force to order 2 since B.P.F.", false},
    {&TForm1::Button21, FT_LOWSHELF, OrderForcing::None, nullptr, true},
    {&TForm1::Button22, FT_PEAKING, OrderForcing::Always,
     "force to order 2 since Peaking (=L.P.F + B.P.F. + H.P.F.)", false},
    {&TForm1::Button23, FT_HIGHSHELF, OrderForcing::None, nullptr, true},
    {&TForm1::Button36, FT_HPFBOOST, OrderForcing::WhileHpfBoostTicked,
     "force to order 2 since H.P.F. boost", false},
    {&TForm1::Button35, FT_LR2MIXBPF, OrderForcing::Always, "force to order 2 since B.P.F.", false},
    {&TForm1::Button41, FT_APF, OrderForcing::None, nullptr, false},
};

} // namespace

void TForm1::ConnectEqualizerHandlers() {
    for (const TypeButton& t : kTypeButtons) {
        QPushButton* button = this->*t.button;
        ConnectHandler(button, &QPushButton::clicked, this,
                       [this, button] { TypeButtonClick(button); });
    }
    // textChanged also fires when code calls setText with a different text, so these handlers run
    // for typing and for values the program shows. Setting the text a box already holds fires
    // nothing.
    ConnectHandler(Edit13, &QLineEdit::textChanged, this, [this] { Edit13Change(); });
    ConnectHandler(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    ConnectHandler(Edit2, &QLineEdit::textChanged, this, [this] { Edit2Change(); });
    ConnectHandler(Edit3, &QLineEdit::textChanged, this, [this] { Edit3Change(); });
    ConnectHandler(Edit6, &QLineEdit::textChanged, this, [this] { Edit6Change(); });
    ConnectHandler(RadioGroup1, &RadioGroup::itemClicked, this, [this] { RadioGroup1Click(); });
    ConnectHandler(Button12, &QPushButton::clicked, this, [this] { ApplyLevels(); });
    ConnectHandler(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    ConnectHandler(Button44, &QPushButton::clicked, this, [this] { Button44Click(); });
    ConnectHandler(Button43, &QPushButton::clicked, this, [this] { Button43Click(); });
    // The clicked row and column have to reach the handler, so this connection takes the signal's
    // arguments and enters RunHandler itself.
    QObject::connect(StringGrid1, &QTableWidget::cellClicked, this, [this](int row, int column) {
        RunHandler(this, [this, row, column] { StringGrid1Click(row, column); });
    });
    // The view reads these two when it paints; a tick shows on the next paint.
    connect(CheckBox5, &QCheckBox::toggled, PaintBox1, qOverload<>(&QWidget::update));
    connect(CheckBox7, &QCheckBox::toggled, PaintBox1, qOverload<>(&QWidget::update));
}

int TForm1::SelectedBand() {
    // Turns the shown number 1..9 into an index 0..8. Numbers outside are clamped rather than
    // refused: 0 gives index 0 and 12 gives index 8, so callers can index the bands without a
    // check.
    return std::clamp(StrToInt(Edit13->text()) - 1, 0, 8);
}

void TForm1::ShowBandType(int band) {
    // A type code without a name yields null, and the label then keeps its former text.
    if (const char* name = FilterTypeName(player.equalizer().bands()[band].ftype)) {
        ShowValue(Label22, QLatin1String(name));
    }
}

// The band's gain, frequency and Q in the editor boxes; their change handlers store the shown
// values back.
void TForm1::ShowBandParameters(int band) {
    // Edit13 must already hold band + 1 here. The boxes' change handlers store into the band
    // Edit13 names, so with another number there these values would overwrite the wrong band.
    const EqBand& b = player.equalizer().bands()[band];
    Edit1->setText(QString::fromStdString(FormatGain(b.gain)));
    Edit2->setText(QString::fromStdString(FormatFrequency(b.frequency)));
    Edit3->setText(QString::fromStdString(FormatGain(b.q)));
}

void TForm1::RedrawForBand(int band) {
    // Plot mode 1 goes with a single band as the column, where RedrawForChain pairs mode 0 with
    // kChainColumn. Mode and column are set together so that neither is left over from the other
    // view.
    PaintBox1->plotMode = 1;
    PaintBox1->DrawResponseBackground();
    PaintBox1->plotColumn = band;
    PaintBox1->PaintResponse();
}

void TForm1::RedrawForChain() {
    PaintBox1->plotMode = 0;
    PaintBox1->DrawResponseBackground();
    PaintBox1->plotColumn = kChainColumn;
    PaintBox1->PaintResponse();
}

void TForm1::TypeButtonClick(QPushButton* button) {
    const auto t = std::find_if(std::begin(kTypeButtons), std::end(kTypeButtons),
                                [&](const TypeButton& c) { return this->*c.button == button; });
    if (t == std::end(kTypeButtons)) {
        return;
    }
    const int b = SelectedBand();
    // With CheckBox4 clear, Button36 leaves the order alone; ticked, it forces order 2 as the
    // Always rows do. Band, radio group and order setting are changed together so they agree.
    if (t->forcing == OrderForcing::Always ||
        (t->forcing == OrderForcing::WhileHpfBoostTicked && CheckBox4->isChecked())) {
        EqBand band = player.equalizer().bands()[b];
        band.order = 2;
        player.equalizer().StoreBand(b, band);
        Log(QString::fromUtf8(t->forcingLog));
        // The radio index is the order less one, so index 1 shows order 2.
        RadioGroup1->SetItemIndex(1);
        player.equalizer().SetOrderSetting(2);
    }
    // Stored before the type is set, so that SetBand below already receives the new Q.
    if (t->shelf && CheckBox8->isChecked()) {
        EqBand band = player.equalizer().bands()[b];
        band.q = 0.707f;
        player.equalizer().StoreBand(b, band);
        Edit3->setText(QStringLiteral("0.707"));
    }
    // Read again rather than reusing a copy from above: the order and Q may just have been stored,
    // and an older copy would put the former values back.
    EqBand band = player.equalizer().bands()[b];
    band.ftype = t->typeCode;
    player.equalizer().SetBand(b, band);
    ShowBandType(b);
    FillCoefficientGrid();
    RedrawForBand(b);
}

void TForm1::Edit13Change() {
    const QString text = Edit13->text().trimmed();
    if (text.isEmpty()) {
        // An emptied box is a number still being typed; the last band stays in the editor until a
        // digit arrives.
        return;
    }
    // Text that is no number counts as 0 and is turned down by the range check below.
    int a = StrToIntDef(text, 0);
    if (a > 9) {
        // A digit typed before or after the shown one selects the new digit.
        int n = a / 10;
        // With band 3 shown, typing 5 after it gives 35: 35 / 10 is 3, the old digit, so 35 % 10 =
        // 5 is taken. Typing 5 before it gives 53, and 5 is taken at once. 30 yields 0, which
        // falls back to band 3.
        if (n == lastBandNumber) {
            n = a % 10;
        }
        Edit13->setText(QString::number(n));
        a = n;
    }
    if (a < 1 || a > 9) {
        Edit13->setText(QString::number(lastBandNumber));
        return;
    }
    // By now Edit13 holds the number a, so the values written back by the parameter boxes land in
    // this same band.
    ShowBandParameters(a - 1);
    RadioGroup1->SetItemIndex(player.equalizer().bands()[a - 1].order - 1);
    lastBandNumber = a;
    ShowBandType(a - 1);
    RedrawForBand(a - 1);
}

namespace {

// The band a parameter box edits, or -1 when Edit13 holds no band number 1..9.
int EditedBand(const QLineEdit* edit13) {
    // Unlike SelectedBand this does not clamp: 12 gives -1 here and index 8 there. A typed value
    // is thus not stored into a neighbouring band while the band number is out of range.
    const int n = StrToInt(edit13->text().trimmed());
    return n >= 1 && n <= 9 ? n - 1 : -1;
}

} // namespace

void TForm1::Edit1Change() {
    // The session keeps the text exactly as typed, even when it is too incomplete to be stored as
    // a number below.
    player.session().editor.gain = Edit1->text().toStdString();
    const int band = EditedBand(Edit13);
    const QString text = Edit1->text().trimmed();
    // A lone minus sign is the start of a negative gain. Without this test it would be stored as
    // 0.
    if (band < 0 || text.isEmpty() || text == QLatin1String("-")) {
        return;
    }
    EqBand b = player.equalizer().bands()[band];
    b.gain = static_cast<float>(StrToFloatDef(text, 0.0));
    // Typing stores the value without refreshing grid or curve; a click on a type button does
    // that.
    player.equalizer().StoreBand(band, b);
}

void TForm1::Edit2Change() {
    player.session().editor.frequency = Edit2->text().toStdString();
    const int band = EditedBand(Edit13);
    const QString text = Edit2->text().trimmed();
    if (band < 0 || text.isEmpty()) {
        return;
    }
    EqBand b = player.equalizer().bands()[band];
    // Unreadable text counts as 1000 here, as 0 for the gain and as 0.707 for Q.
    b.frequency = static_cast<float>(StrToFloatDef(text, 1000.0));
    player.equalizer().StoreBand(band, b);
}

void TForm1::Edit3Change() {
    player.session().editor.q = Edit3->text().toStdString();
    const int band = EditedBand(Edit13);
    const QString text = Edit3->text().trimmed();
    if (band < 0 || text.isEmpty()) {
        return;
    }
    EqBand b = player.equalizer().bands()[band];
    b.q = static_cast<float>(StrToFloatDef(text, 0.707));
    player.equalizer().StoreBand(band, b);
}

void TForm1::RadioGroup1Click() {
    const int b = SelectedBand();
    const int index = RadioGroup1->ItemIndex();
    // Index 0 is order 1 and index 1 is order 2. Another index changes nothing, and the log line
    // then reports the setting as it was.
    if (index == 0 || index == 1) {
        EqBand band = player.equalizer().bands()[b];
        band.order = index + 1;
        player.equalizer().StoreBand(b, band);
        player.equalizer().SetOrderSetting(band.order);
    }
    Log(QStringLiteral("filter order setting %1 as %2")
            .arg(b + 1)
            .arg(player.equalizer().OrderSetting()));
}

void TForm1::ApplyLevels() {
    // The session fetches the numbers through two callbacks, one giving a band's level and one
    // giving a mix level: mix 0 reads Edit18, another mix Edit19.
    player.session().ApplyLevels(
        {[this](int band) { return StrToInt(levelEdits[band]->text()); },
         [this](int mix) { return StrToFloat((mix == 0 ? Edit18 : Edit19)->text()); }},
        CheckBox6->isChecked());
    RedrawForChain();
    RefreshHeadroom();
}

void TForm1::Button4Click() {
    // The engine is reset before the boxes, so the calls at the end show the reset values of the
    // selected band.
    player.equalizer().Reset();
    for (QLineEdit* box : levelEdits) {
        box->setText(QStringLiteral("0"));
    }
    Edit18->setText(QStringLiteral("0."));
    Edit19->setText(QStringLiteral("0."));
    Edit14->setText(QString());
    // Its change handler logs the volume.
    Edit6->setText(QStringLiteral("0"));
    RedrawForChain();

    const int b = SelectedBand();
    ShowBandType(b);
    ShowBandParameters(b);
    RadioGroup1->SetItemIndex(player.equalizer().bands()[b].order - 1);
    FillCoefficientGrid();
}

void TForm1::Edit6Change() {
    const QString text = Edit6->text().trimmed();
    // Empty text and a lone minus sign are half-typed numbers and leave the volume as it is.
    if (text.isEmpty() || text == QLatin1String("-")) {
        return;
    }
    player.equalizer().SetVolume(StrToIntDef(text, 0));
    // The logged number is read back from the chain, so it tells the volume in force rather than
    // the text typed.
    Log(QStringLiteral("Volume Changed to %1").arg(player.equalizer().chain().volume()));
    RefreshHeadroom();
}

void TForm1::FillCoefficientGrid() {
    static const char* const headers[] = {"a1", "a2", "b0", "b1", "b2"};
    for (int c = 0; c < 5; ++c) {
        StringGrid1->SetCell(0, c + 1, QLatin1String(headers[c]));
    }
    const int last = StringGrid1->columnCount() - 1;
    // Grid row r shows band r - 1, row 0 being the header. The loop stops at whichever ends first,
    // the grid or the bands.
    for (int r = 1; r < StringGrid1->rowCount() && r <= kBandCount; ++r) {
        const BandCoefficients& b = player.equalizer().coefficients()[r - 1];
        StringGrid1->SetCell(r, 0, QString::number(r));
        // The grid shows the denominator terms with the opposite sign: a stored den[1] of -1.8
        // appears as a1 = 1.8. StringGrid1Click hands the shown sign to SetUserCoefficients.
        StringGrid1->SetCell(r, 1, QString::fromStdString(FormatCoefficient(-1.0f * b.den[1])));
        StringGrid1->SetCell(r, 2, QString::fromStdString(FormatCoefficient(-1.0f * b.den[2])));
        for (int i = 0; i < 3; ++i) {
            StringGrid1->SetCell(r, 3 + i, QString::fromStdString(FormatCoefficient(b.num[i])));
        }
        StringGrid1->SetCell(r, last, QStringLiteral("係数の設定"));
    }
    StringGrid1->SetTabStop(last, false);
    // Refreshed here so that callers which refill the grid after a change of type, rate or reset
    // need no call of their own.
    RefreshHeadroom();
}

void TForm1::StringGrid1Click(int row, int column) {
    // Clicks in the value columns are for editing; the last column is the one that applies a row.
    if (column != StringGrid1->columnCount() - 1) {
        return;
    }
    Log(QStringLiteral("StringGrid1 Clicked Row/Colum%1 %2").arg(row).arg(column));
    const double b0 = StrToFloat(StringGrid1->Cell(row, 3));
    const double b1 = StrToFloat(StringGrid1->Cell(row, 4));
    const double b2 = StrToFloat(StringGrid1->Cell(row, 5));
    // A numerator of zeros would let no signal through, so the row is refused before it reaches
    // the engine.
    if (b0 == 0.0 && b1 == 0.0 && b2 == 0.0) {
        Log(QStringLiteral("エラー：設定値が不良です。"));
        return;
    }
    const double a1 = StrToFloat(StringGrid1->Cell(row, 1));
    const double a2 = StrToFloat(StringGrid1->Cell(row, 2));
    // Grid row 1 is band index 0. Rows outside the bands do not get as far as SetUserCoefficients.
    const int d = row - 1;
    if (d < 0 || d >= kBandCount) {
        return;
    }
    if (!player.equalizer().SetUserCoefficients(d, a1, a2, b0, b1, b2)) {
        Log(QStringLiteral("エラー：設定値が不良です。"));
        return;
    }
    RedrawForBand(d);
}

void TForm1::Button44Click() {
    player.ChooseSampleRate(StrToInt(Edit21->text()));
}

void TForm1::Button43Click() {
    const bool panel = !player.equalizer().chain().testFlowPanel();
    player.equalizer().SetTestFlowPanel(panel);
    // Unticked whichever way the panel switches. If the box was ticked, its toggled signal runs
    // PushSwitches, so the player drops simultaneous writing too.
    CheckBox3->setChecked(false);
    for (QWidget* option : testFlowOptions) {
        option->setVisible(panel);
    }
}

} // namespace korvel
