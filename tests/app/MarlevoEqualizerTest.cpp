// The equalizer controls driven through the window's widgets.
#include "FormFixture.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "eq/BandText.h"
#include "eq/Headroom.h"
#include "eq/view/ResponseView.h"
#include "settings/ImportedPreset.h"
#include "support/WavBytes.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <sstream>

namespace korvel {
namespace {

using test::FormTest;

// Works the nine bands through the window's boxes, buttons and coefficient grid, then reads the
// outcome from the player's equalizer, the plot, the log and the recorded error boxes. The usual
// path is to select a band, fill its boxes, press a type button and apply the levels. Typing in a
// parameter box or picking an order stores a setting without designing a filter, so some tests
// check that the coefficients stay as they were. Where a design is expected, a separate Equalizer
// with the same settings supplies the reference values. SetUp starts the window with band 1
// selected.
class EqualizerControls : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        Start();
    }
    // Counts from 0 while the window counts from 1: after Select(4) the band is Band(3).
    const EqBand& Band(int index) { return form->player.equalizer().bands()[index]; }
    float MixFactor(int index) { return form->player.equalizer().chain().mixFactor(index); }
    // Changes a band's settings, as a starting point.
    template <typename Edit> void Store(int index, Edit edit) {
        // Goes past the boxes and designs nothing: the boxes keep their old text and the section
        // its old coefficients until something else changes them.
        EqBand b = Band(index);
        edit(b);
        form->player.equalizer().StoreBand(index, b);
    }
    const BandCoefficients& Section(int index) {
        return form->player.equalizer().coefficients()[index];
    }
    // Selects a band as the user does, by typing its number over the shown one.
    void Select(int number) {
        // Replaces the whole text in one step, unlike a key press. A failed ASSERT leaves only
        // this helper, so the calling test carries on.
        form->Edit13->setText(QString::number(number));
        ASSERT_EQ(form->lastBandNumber, number);
    }
};

TEST_F(EqualizerControls, BandNumberTyping) {
    // Each row starts with band 1 shown. In 12 and 21 the digit that is not the shown 1 decides,
    // whichever side it was typed on; 0, 10, x and -3 name no other band and end at 1.
    const struct {
        const char* typed;
        const char* shown;
        int band;
    } cases[] = {
        {"12", "2", 2}, // a second digit behind the 1
        {"21", "2", 2}, // a digit in front of it
        {"0", "1", 1},  {"10", "1", 1}, {"x", "1", 1},   {"-3", "1", 1},
        {"99", "9", 9}, {"5", "5", 5},  {"123", "2", 2},
    };
    // Gives band 2 values of its own, so that selecting it later shows whether the boxes were
    // filled from the band.
    Store(1, [](EqBand& b) {
        b.gain = 3.25f;
        b.ftype = FT_PEAKING;
    });
    for (const auto& c : cases) {
        Select(1);
        form->Edit13->setText(QLatin1String(c.typed));
        EXPECT_EQ(form->Edit13->text(), QLatin1String(c.shown)) << c.typed;
        EXPECT_EQ(form->lastBandNumber, c.band) << c.typed;
        EXPECT_EQ(form->SelectedBand(), c.band - 1) << c.typed;
        // Mode 1 plots a single band, and the column is that band's index from 0. The whole chain
        // is drawn with mode 0 and kChainColumn.
        EXPECT_EQ(form->PaintBox1->plotMode, 1) << c.typed;
        EXPECT_EQ(form->PaintBox1->plotColumn, c.band - 1) << c.typed;
    }
    Select(2);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("3.25"));
    EXPECT_EQ(form->Label22->text(), QStringLiteral("PEAKING"));
    // Emptying the box changes nothing.
    form->Edit13->clear();
    // An empty box is a normal state while a user deletes one number to type another, so the
    // selection and the other boxes must survive it.
    EXPECT_EQ(form->lastBandNumber, 2);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("3.25"));
}

TEST_F(EqualizerControls, TypingASecondDigitWithTheKeyboard) {
    form->show();
    form->Edit13->setFocus();
    // The cursor position decides what the key produces: at the end, 4 makes 14 out of 1; from the
    // start, 7 makes 74 out of 4. Both times the new digit wins.
    form->Edit13->end(false);
    QTest::keyClick(form->Edit13, Qt::Key_4);
    EXPECT_EQ(form->Edit13->text(), QStringLiteral("4"));
    form->Edit13->home(false);
    QTest::keyClick(form->Edit13, Qt::Key_7);
    EXPECT_EQ(form->Edit13->text(), QStringLiteral("7"));
    EXPECT_EQ(form->lastBandNumber, 7);
}

TEST_F(EqualizerControls, ShowingABandStoresItsDisplayedValues) {
    // Band 2 at Q 0.707 while the box shows another text: the shown 0.71 is stored.
    Store(1, [](EqBand& b) {
        b.q = 0.707f;
        b.frequency = 1234.4f;
    });
    // QLineEdit emits textChanged only when the text really changes. Starting from 0.50 makes the
    // fill with 0.71 a change, and that change is what stores the rounded value in the band.
    form->Edit3->setText(QStringLiteral("0.50"));
    Select(2);
    EXPECT_EQ(form->Edit3->text(), QStringLiteral("0.71"));
    EXPECT_EQ(Band(1).q, 0.71f);
    EXPECT_EQ(Band(1).frequency, 1234.0f);
    // Band 3 at Q 0.707 while the box already shows 0.71: nothing is stored.
    Store(2, [](EqBand& b) { b.q = 0.707f; });
    // The box still reads 0.71 from band 2, so filling it with the same text emits nothing and
    // 0.707 keeps its full precision.
    Select(3);
    EXPECT_EQ(Band(2).q, 0.707f);
    // Low Shelf with "Low/High Shelf Qは0.707" ticked designs with 0.707 again.
    Select(2);
    ASSERT_TRUE(form->CheckBox8->isChecked());
    // Ticked CheckBox8 makes the shelf button replace the stored 0.71 by 0.707 and show it with
    // three decimals, where selecting a band shows two.
    form->Button21->click();
    EXPECT_EQ(Band(1).q, 0.707f);
    EXPECT_EQ(form->Edit3->text(), QStringLiteral("0.707"));
    // Designs the same band in a separate equalizer. Equal inputs must give equal floats, so the
    // coefficients are compared exactly.
    Equalizer reference;
    EqBand shelf = Band(1);
    shelf.q = 0.707f;
    reference.SetBand(1, shelf);
    EXPECT_EQ(Section(1).num, reference.coefficients()[1].num);
    EXPECT_EQ(Section(1).den, reference.coefficients()[1].den);
}

TEST_F(EqualizerControls, TypeButtons) {
    const struct {
        QPushButton* TForm1::*button;
        int typeCode;
        const char* name;
        bool hpfBoostTicked;
        int order; // after the press, from order 1
        const char* forcing;
    } cases[] = {
        {&TForm1::Button8, 1, "LPF", true, 1, nullptr},
        {&TForm1::Button9, 2, "HPF", true, 1, nullptr},
        {&TForm1::Button10, 3, "BPF", true, 2, "force to order 2 since B.P.F."},
        {&TForm1::Button21, 4, "LOWSHELF", true, 1, nullptr},
        {&TForm1::Button22, 5, "PEAKING", true, 2,
         "force to order 2 since Peaking (=L.P.F + B.P.F. + H.P.F.)"},
        {&TForm1::Button23, 6, "HIGHSHELF", true, 1, nullptr},
        {&TForm1::Button36, 7, "HPFBOOST", true, 2, "force to order 2 since H.P.F. boost"},
        {&TForm1::Button36, 7, "HPFBOOST", false, 1, nullptr},
        {&TForm1::Button35, 8, "LR/2MIXBPF", true, 2, "force to order 2 since B.P.F."},
        {&TForm1::Button41, 9, "APF", true, 1, nullptr},
    };
    // Otherwise the shelf rows would be designed with Q 0.707 instead of the 0.5 typed below, and
    // would not match the reference.
    form->CheckBox8->setChecked(false);
    Select(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->Edit1->setText(QStringLiteral("6"));
        form->Edit2->setText(QStringLiteral("2500"));
        form->Edit3->setText(QStringLiteral("0.5"));
        // Going to order 2 first makes the step to order 1 a real change, whatever order the
        // previous row left behind.
        form->RadioGroup1->SetItemIndex(1);
        form->RadioGroup1->SetItemIndex(0);
        ASSERT_EQ(Band(3).order, 1);
        // Only the HPFBOOST rows depend on this box: ticked, the button raises the order to 2;
        // unticked, it stays at 1.
        form->CheckBox4->setChecked(c.hpfBoostTicked);
        const qsizetype logBefore = form->LogEntries().size();

        (form.get()->*c.button)->click();

        EXPECT_EQ(Band(3).ftype, c.typeCode);
        EXPECT_EQ(form->Label22->text(), QLatin1String(c.name));
        EXPECT_EQ(Band(3).order, c.order);
        EXPECT_EQ(form->RadioGroup1->ItemIndex(), c.order - 1);
        const QStringList added = form->LogEntries().mid(logBefore);
        // A forced order is logged before the design, first the reason and then band 4 as order 2.
        // Without forcing, the design's first line is the gain as a factor: 6 dB is 10^(6/20) =
        // 1.995262.
        if (c.forcing != nullptr) {
            EXPECT_EQ(added.value(0), QLatin1String(c.forcing));
            EXPECT_EQ(added.value(1), QStringLiteral("filter order setting 4 as 2"));
        } else {
            EXPECT_EQ(added.value(0), QStringLiteral("gain= 1.99526231496888"));
        }
        Equalizer reference;
        EqBand r;
        r.ftype = c.typeCode;
        r.gain = 6.0f;
        r.frequency = 2500.0f;
        r.q = 0.5f;
        r.order = c.order;
        reference.SetBand(3, r);
        const BandCoefficients& rc = reference.coefficients()[3];
        EXPECT_EQ(Section(3).num, rc.num);
        EXPECT_EQ(Section(3).den, rc.den);
        // Grid rows are band numbers and column 3 is b0, so cell (4, 3) shows num[0] of Band(3).
        EXPECT_EQ(form->StringGrid1->Cell(4, 3).toStdString(), FormatCoefficient(rc.num[0]));
        EXPECT_EQ(form->PaintBox1->plotMode, 1);
        EXPECT_EQ(form->PaintBox1->plotColumn, 3);
    }
}

TEST_F(EqualizerControls, ParameterBoxes) {
    // What counts as unfinished typing differs by box. A lone minus keeps the gain, since gains
    // may be negative, but sets the frequency to 1000. Blank text keeps the old value, and other
    // unreadable text gives the default: 0 for gain, 0.707 for Q.
    const struct {
        QLineEdit* TForm1::*box;
        const char* text;
        float EqBand::*field;
        float stored;
    } cases[] = {
        {&TForm1::Edit1, "-", &EqBand::gain, 4.0f}, // unchanged, so a minus can be typed
        {&TForm1::Edit1, "-2.5", &EqBand::gain, -2.5f},
        {&TForm1::Edit1, "abc", &EqBand::gain, 0.0f},
        {&TForm1::Edit1, " ", &EqBand::gain, 4.0f},
        {&TForm1::Edit2, "-", &EqBand::frequency, 1000.0f},
        {&TForm1::Edit2, "44.5", &EqBand::frequency, 44.5f},
        {&TForm1::Edit3, "x", &EqBand::q, 0.707f},
        {&TForm1::Edit3, "2", &EqBand::q, 2.0f},
        {&TForm1::Edit3, "", &EqBand::q, 4.0f},
    };
    Select(6);
    for (const auto& c : cases) {
        Store(5, [&](EqBand& b) { b.*c.field = 4.0f; });
        // Taken before the box is touched, to show that neither text leads to a design.
        const auto num = Section(5).num;
        (form.get()->*c.box)->setText(QStringLiteral("9"));
        // The 9 only makes sure the next text differs from what the box shows, so that its change
        // is signalled. It also stored 9 in the band, hence the second Store of 4.
        Store(5, [&](EqBand& b) { b.*c.field = 4.0f; });
        (form.get()->*c.box)->setText(QLatin1String(c.text));
        EXPECT_EQ(Band(5).*c.field, c.stored) << c.text;
        EXPECT_EQ(Section(5).num, num) << "nothing is designed";
    }
}

TEST_F(EqualizerControls, OrderSelectorOnlyStoresTheOrder) {
    form->Edit3->setText(QStringLiteral("0.707"));
    form->Button8->click();
    const BandCoefficients before = Section(0);
    // The first index is the plot point and the second the column, here band 1. The point is
    // copied so it can be compared after the click.
    const ResponsePoint cell = form->player.equalizer().Response().cell[66][0];
    form->RadioGroup1->Item(0)->click();
    EXPECT_EQ(Band(0).order, 1);
    EXPECT_EQ(form->player.equalizer().OrderSetting(), 1);
    EXPECT_EQ(form->LogEntries().last(), QStringLiteral("filter order setting 1 as 1"));
    EXPECT_EQ(Section(0).num, before.num);
    // The filter and its curve stay second order although the band now says 1; only the setting
    // has moved.
    EXPECT_EQ(Section(0).den, before.den);
    EXPECT_EQ(form->player.equalizer().Response().cell[66][0].dB, cell.dB);
}

TEST_F(EqualizerControls, ApplyLevelsTakesTheBoxesAndDrawsTheChain) {
    form->Edit3->setText(QStringLiteral("0.707"));
    form->Button8->click();
    form->Edit5->setText(QStringLiteral("6"));
    form->Edit18->setText(QStringLiteral("0.5"));
    // Leaves a single band on the plot, so that mode 0 afterwards proves the button switched to
    // the chain.
    Select(3);
    form->Button12->click();
    EXPECT_EQ(Band(0).level, 6);
    // The factor is 10^(6/20) - 1 = 0.9952623, because the filtered signal is added to the input:
    // at low frequencies 1 + 0.995 gives 1.995, the 6 dB asked for. Level 0 gives factor 0, which
    // adds nothing.
    EXPECT_FLOAT_EQ(MixFactor(0), 0.9952623f);
    EXPECT_EQ(form->player.equalizer().chain().mix()[0], 0.0f) << "test flow is off";
    EXPECT_EQ(form->PaintBox1->plotMode, 0);
    EXPECT_EQ(form->PaintBox1->plotColumn, kChainColumn);
    // The input plus 0.995 times the low-passed input.
    const ResponseTable& t = form->player.equalizer().Response();
    for (int j : {0, 40, 99}) {
        EXPECT_NEAR(t.cell[j][kChainColumn].re, 1.0 + MixFactor(0) * t.cell[j][0].re, 1e-6);
        EXPECT_NEAR(t.cell[j][kChainColumn].im, MixFactor(0) * t.cell[j][0].im, 1e-6);
    }
    EXPECT_NEAR(t.cell[0][kChainColumn].dB, 6.0, 0.01);

    form->Edit7->setText(QStringLiteral("-6"));
    form->Edit17->setText(QStringLiteral("20"));
    form->Button12->click();
    EXPECT_EQ(Band(1).level, -6);
    EXPECT_EQ(Band(8).level, 20);
    // A negative level takes the size of its positive twin and changes the sign, so -6 gives
    // -0.9952623 and not 10^(-6/20) - 1. Level 20 gives 10 - 1 = 9.
    EXPECT_FLOAT_EQ(MixFactor(1), -0.9952623f);
    EXPECT_FLOAT_EQ(MixFactor(8), 9.0f);

    form->CheckBox6->setChecked(true);
    form->Edit19->setText(QStringLiteral("0.25"));
    form->Button12->click();
    // The 0.5 has stood in Edit18 since the first press; it counts only now that CheckBox6 is
    // ticked.
    EXPECT_EQ(form->player.equalizer().chain().mix()[0], 0.5f);
    EXPECT_EQ(form->player.equalizer().chain().mix()[1], 0.25f);
    const QStringList log = form->LogEntries();
    EXPECT_TRUE(log.contains(QStringLiteral("f_keisuu2[0]= 0.5")));
    EXPECT_TRUE(log.contains(QStringLiteral("f_keisuu2[1]= 0.25")));
    EXPECT_TRUE(log.contains(QStringLiteral("テストフローの設定です。")));
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(EqualizerControls, ALevelBoxThatIsNoIntegerEndsApplyLevelsThere) {
    for (QLineEdit* box : form->levelEdits) {
        box->setText(QStringLiteral("3"));
    }
    // Edit9 is the fourth level box. The boxes are read in band order, so bands 1 to 3 take their
    // 3 and the rest keep 0.
    form->Edit9->setText(QStringLiteral("x"));
    Select(5); // a band view, to see that the chain is not drawn
    const ResponsePoint chain = form->player.equalizer().Response().cell[50][kChainColumn];
    form->Button12->click();
    EXPECT_EQ(boxes, QStringList({QStringLiteral("'x' is not a valid integer value.")}));
    for (int n = 0; n < 9; ++n) {
        EXPECT_EQ(Band(n).level, n < 3 ? 3 : 0) << n;
        // Factors stay 0 even for the three bands whose level was stored: they are worked out only
        // once all levels have been read.
        EXPECT_EQ(MixFactor(n), 0.0f) << n;
    }
    EXPECT_EQ(form->player.equalizer().Response().cell[50][kChainColumn].re, chain.re);
    EXPECT_EQ(form->PaintBox1->plotMode, 1);
}

TEST_F(EqualizerControls, ResetLeavesNeutralBands) {
    // From here to the reset, bands, levels, test flow, memo, volume and Q are moved off their
    // neutral values, so that each check below sees a real change.
    form->Button22->click();
    Select(2);
    form->Button8->click();
    for (QLineEdit* box : form->levelEdits) {
        box->setText(QStringLiteral("3"));
    }
    form->Edit18->setText(QStringLiteral("1"));
    form->CheckBox6->setChecked(true);
    form->Button12->click();
    form->Edit14->setText(QStringLiteral("memo"));
    form->Edit6->setText(QStringLiteral("-5"));
    // Must differ from 0.71: the reset then changes the box text, and that change stores the
    // rounded 0.71 in the selected band, as checked below.
    form->Edit3->setText(QStringLiteral("0.5"));
    form->player.equalizer().SetTestFlowPanel(true);

    form->Button4->click();

    for (int n = 0; n < 9; ++n) {
        const EqBand& b = Band(n);
        EXPECT_EQ(b.ftype, FT_NON) << n;
        EXPECT_EQ(b.gain, 0.0f) << n;
        EXPECT_EQ(b.frequency, 1000.0f) << n;
        EXPECT_EQ(b.q, n == 1 ? 0.71f : 0.707f) << n; // the selected band shows 0.71
        EXPECT_EQ(b.order, 2) << n;
        EXPECT_EQ(b.level, 0) << n;
        EXPECT_EQ(MixFactor(n), 0.0f) << n;
        // After a reset a band passes its input through unchanged, with b0 = 1. At start-up b0 is
        // 0 instead, as the grid test shows.
        EXPECT_EQ(Section(n).num, (std::array<float, 3>{1, 0, 0})) << n;
        EXPECT_EQ(Section(n).den, (std::array<float, 3>{1, 0, 0})) << n;
        EXPECT_EQ(form->levelEdits[n]->text(), QStringLiteral("0"));
        EXPECT_EQ(form->player.equalizer().Response().cell[10][n].re, 1.0);
        EXPECT_EQ(form->player.equalizer().Response().cell[10][n].dB, 0.0f);
    }
    EXPECT_EQ(form->Edit18->text(), QStringLiteral("0."));
    EXPECT_EQ(form->Edit19->text(), QStringLiteral("0."));
    EXPECT_EQ(form->player.equalizer().chain().mix(), (std::array<float, 2>{0, 0}));
    EXPECT_TRUE(form->Edit14->text().isEmpty());
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("0"));
    EXPECT_EQ(form->player.equalizer().chain().volume(), 0);
    EXPECT_EQ(form->player.equalizer().chain().volumeFactor(), 1.0f);
    // Exactly one line: the volume goes from -5 to 0 in a single step.
    EXPECT_EQ(form->LogEntries().count(QStringLiteral("Volume Changed to 0")), 1);
    EXPECT_EQ(form->Label22->text(), QStringLiteral("NON"));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("0.00"));
    EXPECT_EQ(form->Edit2->text(), QStringLiteral("1000"));
    EXPECT_EQ(form->Edit3->text(), QStringLiteral("0.71"));
    EXPECT_EQ(form->RadioGroup1->ItemIndex(), 1);
    EXPECT_EQ(form->PaintBox1->plotColumn, kChainColumn);
    EXPECT_EQ(form->StringGrid1->Cell(2, 1), QStringLiteral("0.000000000"));
    EXPECT_EQ(form->StringGrid1->Cell(2, 3), QStringLiteral("1.000000000"));
    EXPECT_TRUE(form->player.equalizer().chain().testFlowPanel())
        << "the reset leaves the panel alone";
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(EqualizerControls, VolumeBox) {
    // The rows build on each other in one window. A lone minus and an empty box keep the -6 of the
    // first row and log nothing; text that is no number counts as 0.
    const struct {
        const char* text;
        int gain_adj;
        bool logged;
    } cases[] = {
        {"-6", -6, true}, {"-", -6, false}, {"", -6, false}, {"abc", 0, true}, {" 3 ", 3, true},
    };
    for (const auto& c : cases) {
        const qsizetype before = form->LogEntries().size();
        form->Edit6->setText(QLatin1String(c.text));
        EXPECT_EQ(form->player.equalizer().chain().volume(), c.gain_adj) << c.text;
        // The volume is in dB: -6 gives a factor of about 0.501.
        EXPECT_FLOAT_EQ(form->player.equalizer().chain().volumeFactor(),
                        std::pow(10.0f, c.gain_adj / 20.0f));
        if (c.logged) {
            EXPECT_EQ(form->LogEntries().value(before),
                      QStringLiteral("Volume Changed to %1").arg(c.gain_adj));
        } else {
            EXPECT_EQ(form->LogEntries().size(), before) << c.text;
        }
    }
}

// A grid cell in the grid format: fixed, nine decimals.
void ExpectCoefficient(const QString& cell, double value) {
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^-?[0-9]+\\.[0-9]{9}$")).match(cell).hasMatch())
        << cell.toStdString();
    EXPECT_NEAR(cell.toDouble(), value, 1e-6) << cell.toStdString();
}

TEST_F(EqualizerControls, CoefficientGrid) {
    form->Edit3->setText(QStringLiteral("0.707"));
    form->Button8->click(); // band 1: LPF at 1000 Hz, Q 0.707, second order
    const StringGrid* grid = form->StringGrid1;
    const char* const headers[] = {"", "a1", "a2", "b0", "b1", "b2", ""};
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(grid->Cell(0, c), QLatin1String(headers[c]));
    }
    for (int r = 1; r <= 9; ++r) {
        EXPECT_EQ(grid->Cell(r, 0), QString::number(r));
        EXPECT_EQ(grid->Cell(r, 6), QStringLiteral("係数の設定"));
        // The last column works as a button in each row, so its text must not be open to editing.
        EXPECT_FALSE(grid->item(r, 6)->flags() & Qt::ItemIsEditable);
    }
    // a1 and a2 with their ordinary sign.
    ExpectCoefficient(grid->Cell(1, 1), -1.7990717);
    // The five values fit together: b0 + b1 + b2 = 0.0184157 = 1 + a1 + a2, which is gain 1 at 0
    // Hz, as a low-pass needs.
    ExpectCoefficient(grid->Cell(1, 2), 0.8174874);
    ExpectCoefficient(grid->Cell(1, 3), 0.0046039);
    ExpectCoefficient(grid->Cell(1, 4), 0.0092079);
    ExpectCoefficient(grid->Cell(1, 5), 0.0046039);
    // The other bands still hold their start-up coefficients.
    EXPECT_EQ(grid->Cell(2, 1), QStringLiteral("0.000000000"));
    EXPECT_EQ(grid->Cell(2, 3), QStringLiteral("0.000000000"));
}

TEST_F(EqualizerControls, UserCoefficientsThroughTheLastColumn) {
    StringGrid* grid = form->StringGrid1;
    const ResponsePoint before = form->player.equalizer().Response().cell[20][2];
    // Cells run a1, a2, b0, b1, b2, so this row is a plain pass-through with b0 = 1.
    const QString row3[] = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"),
                            QStringLiteral("0"), QStringLiteral("0")};
    for (int c = 0; c < 5; ++c) {
        grid->SetCell(3, c + 1, row3[c]);
    }
    // Sends the grid's own signal for row 3 and the command column; the real mouse path has its
    // own test below.
    emit grid->cellClicked(3, 6);
    EXPECT_EQ(Band(2).ftype, FT_USER);
    EXPECT_EQ(Section(2).num, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(Section(2).den, (std::array<float, 3>{1, 0, 0}));
    for (int j = 0; j < kPlotPoints; ++j) {
        EXPECT_EQ(form->player.equalizer().Response().cell[j][2].dB, 0.0f) << j;
    }
    // User coefficients redraw the level but leave the phase from before, which is why the point
    // was copied first.
    EXPECT_EQ(form->player.equalizer().Response().cell[20][2].phase, before.phase);
    EXPECT_EQ(grid->Cell(3, 3), QStringLiteral("1")) << "the grid is not refilled";
    QStringList log = form->LogEntries();
    EXPECT_EQ(log.mid(log.size() - 2),
              QStringList({QStringLiteral("StringGrid1 Clicked Row/Colum3 6"),
                           QStringLiteral("フィルターの係数を設定しました")}));
    EXPECT_EQ(form->PaintBox1->plotMode, 1);
    EXPECT_EQ(form->PaintBox1->plotColumn, 2);

    // A negated pass-through on row 5, written with the ordinary signs of a1 and a2.
    grid->SetCell(5, 1, QStringLiteral("-0.5"));
    grid->SetCell(5, 2, QStringLiteral("0.25"));
    grid->SetCell(5, 3, QStringLiteral("-1"));
    grid->SetCell(5, 4, QStringLiteral("0"));
    grid->SetCell(5, 5, QStringLiteral("0"));
    emit grid->cellClicked(5, 6);
    // The equalizer holds a1 and a2 with the sign turned round, so the cells -0.5 and 0.25 become
    // 0.5 and -0.25. The numerator keeps its sign.
    EXPECT_EQ(Section(4).den, (std::array<float, 3>{1, 0.5f, -0.25f}));
    EXPECT_EQ(Section(4).num, (std::array<float, 3>{-1, 0, 0}));

    // All numerator cells 0: refused.
    for (int c = 3; c <= 5; ++c) {
        grid->SetCell(3, c, QStringLiteral("0.0"));
    }
    emit grid->cellClicked(3, 6);
    EXPECT_EQ(form->LogEntries().last(), QStringLiteral("エラー：設定値が不良です。"));
    EXPECT_EQ(Section(2).num, (std::array<float, 3>{1, 0, 0}));

    // A pole on or outside the unit circle (a1 = -2: a double pole at z = 1): refused too, and
    // the same row with a stable a1 goes in.
    grid->SetCell(3, 1, QStringLiteral("-2"));
    grid->SetCell(3, 2, QStringLiteral("1"));
    // A valid numerator again, so that the refusal below can only come from the pole.
    grid->SetCell(3, 3, QStringLiteral("0.5"));
    emit grid->cellClicked(3, 6);
    EXPECT_EQ(form->LogEntries().last(), QStringLiteral("エラー：設定値が不良です。"));
    EXPECT_EQ(Section(2).num, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(Section(2).den, (std::array<float, 3>{1, 0, 0}));
    // With a2 = 0.6 the poles are a complex pair of radius sqrt(0.6), about 0.77 and inside the
    // unit circle. The denominator is now acceptable, which leaves the 1e39 as the only reason for
    // the next refusal; a float ends near 3.4e38.
    grid->SetCell(3, 1, QStringLiteral("-1.5"));
    grid->SetCell(3, 2, QStringLiteral("0.6"));
    // A numerator beyond single precision is refused the same way.
    grid->SetCell(3, 5, QStringLiteral("1e39"));
    emit grid->cellClicked(3, 6);
    EXPECT_EQ(form->LogEntries().last(), QStringLiteral("エラー：設定値が不良です。"));
    EXPECT_EQ(Section(2).den, (std::array<float, 3>{1, 0, 0}));
    grid->SetCell(3, 5, QStringLiteral("0"));
    emit grid->cellClicked(3, 6);
    EXPECT_EQ(form->LogEntries().last(), QStringLiteral("フィルターの係数を設定しました"));
    EXPECT_EQ(Section(2).den, (std::array<float, 3>{1, 1.5f, -0.6f}));
    EXPECT_FALSE(Section(2).bypassed);

    // A cell that is no number: the error box, the band unchanged.
    grid->SetCell(3, 4, QStringLiteral("abc"));
    emit grid->cellClicked(3, 6);
    EXPECT_EQ(boxes, QStringList({QStringLiteral("'abc' is not a valid floating point value.")}));
    // The whole row is read before anything is stored: b0 = 0.5 from the last accepted press is
    // still in place.
    EXPECT_EQ(Section(2).num, (std::array<float, 3>{0.5f, 0, 0}));

    // Any other column does nothing.
    const qsizetype count = form->LogEntries().size();
    emit grid->cellClicked(3, 5);
    EXPECT_EQ(form->LogEntries().size(), count);
}

TEST_F(EqualizerControls, ClickingTheCommandCellWithTheMouse) {
    form->show();
    // The grid's page has to be the current one, or the cell has no place on screen to click.
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    StringGrid* grid = form->StringGrid1;
    grid->SetCell(7, 3, QStringLiteral("0.5"));
    const QRect cell = grid->visualItemRect(grid->item(7, 6));
    // visualItemRect gives viewport coordinates, so the click must go to the viewport and not to
    // the grid itself.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(Band(6).ftype, FT_USER);
    EXPECT_EQ(Section(6).num[0], 0.5f);
}

TEST_F(EqualizerControls, TabPassesOverTheCommandColumn) {
    form->show();
    form->PageControl1->setCurrentWidget(form->TabSheet2);
    StringGrid* grid = form->StringGrid1;
    grid->setFocus();
    // Column 5 is b2, the last editable cell of row 1. Tab must skip the command cell and the row
    // number and land on a1 of row 2; Backtab goes the same way back.
    grid->setCurrentCell(1, 5);
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_EQ(grid->currentColumn(), 1);
    QTest::keyClick(grid, Qt::Key_Backtab);
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(grid->currentColumn(), 5);
}

TEST_F(EqualizerControls, SampleRateButton) {
    form->Edit3->setText(QStringLiteral("0.707"));
    form->Button8->click();
    const QString at44100 = form->StringGrid1->Cell(1, 3);

    // The current rate: nothing at all, not even a log line.
    const QStringList log = form->LogEntries();
    form->Button44->click();
    EXPECT_EQ(form->LogEntries(), log);
    EXPECT_EQ(form->StringGrid1->Cell(1, 3), at44100);

    form->Edit21->setText(QStringLiteral("48000"));
    form->Button44->click();
    EXPECT_EQ(form->player.engine().Format().samplesPerSec, 48000);
    EXPECT_EQ(form->player.equalizer().SampleRate(), 48000);
    // The log size from before the press is the index of the first new line.
    EXPECT_EQ(form->LogEntries().value(log.size()),
              QStringLiteral("+re-call filter sekkei : fs= 48000"));
    Equalizer reference;
    // The rate is set before the band so that the reference is designed for 48000 Hz. The band's
    // settings are the same as at 44100; only the coefficients differ.
    reference.SetSampleRate(48000);
    reference.SetBand(0, Band(0));
    EXPECT_EQ(Section(0).num, reference.coefficients()[0].num);
    EXPECT_EQ(form->StringGrid1->Cell(1, 3).toStdString(),
              FormatCoefficient(reference.coefficients()[0].num[0]));
    EXPECT_NE(form->StringGrid1->Cell(1, 3), at44100);

    form->Edit21->setText(QStringLiteral("fast"));
    form->Button44->click();
    EXPECT_EQ(boxes, QStringList({QStringLiteral("'fast' is not a valid integer value.")}));
    // The failed conversion ends the handler before the rate is touched, so the last good one
    // stays.
    EXPECT_EQ(form->player.engine().Format().samplesPerSec, 48000);
}

TEST_F(EqualizerControls, ASourceWithAnotherRateRefillsTheGrid) {
    form->Edit3->setText(QStringLiteral("0.707"));
    form->Button8->click();
    const QString at44100 = form->StringGrid1->Cell(1, 3);
    test::WavBytes wav;
    wav.Header(2, 22050, 16).Data(test::PatternBytes(400));
    const std::string path = (dir / "22050.wav").string();
    wav.Save(path);
    // No button is pressed: loading the file alone carries its rate to the equalizer, the rate box
    // and the grid.
    ASSERT_TRUE(form->player.engine().Load(path));
    EXPECT_EQ(form->player.equalizer().SampleRate(), 22050);
    EXPECT_EQ(form->Edit21->text(), QStringLiteral("22050"));
    EXPECT_EQ(form->StringGrid1->Cell(1, 3).toStdString(), FormatCoefficient(Section(0).num[0]));
    EXPECT_NE(form->StringGrid1->Cell(1, 3), at44100);
}

TEST_F(EqualizerControls, TestFlowOptionsButton) {
    form->CheckBox3->setChecked(true);
    form->Button43->click();
    EXPECT_TRUE(form->player.equalizer().chain().testFlowPanel());
    // The button clears CheckBox3 when it opens the options and again when it closes them, so the
    // box is ticked before both presses.
    EXPECT_FALSE(form->CheckBox3->isChecked());
    for (QWidget* option : form->testFlowOptions) {
        // The window is not shown in this test, so isVisible would be false either way; isHidden
        // tells whether the option itself was hidden.
        EXPECT_FALSE(option->isHidden());
    }
    form->CheckBox3->setChecked(true);
    form->Button43->click();
    EXPECT_FALSE(form->player.equalizer().chain().testFlowPanel());
    EXPECT_FALSE(form->CheckBox3->isChecked());
    for (QWidget* option : form->testFlowOptions) {
        EXPECT_TRUE(option->isHidden());
    }
}

// The peak beside the volume box follows a band change; "auto volume" puts the volume that
// brings it to 0 dB into the box; an imported set-up lands in the boxes, a bad one changes
// nothing.
TEST_F(EqualizerControls, HeadroomFollowsTheBandsAndImportsLandInTheBoxes) {
    EXPECT_EQ(form->peakLabel->text(), QStringLiteral("peak +0.0 dB"));
    Select(3);
    form->Edit1->setText(QStringLiteral("6"));
    form->Edit2->setText(QStringLiteral("1000"));
    form->Button22->click(); // Peaking
    form->levelEdits[2]->setText(QStringLiteral("1"));
    form->Button12->click();
    // The peak is the band's gain of 6 dB, not the 1 in its level box.
    EXPECT_EQ(form->peakLabel->text(), QStringLiteral("peak +6.0 dB"));
    form->autoVolumeButton->click();
    // The designed peak lies a hair above 6 dB in single precision: -6 would leave it above 0.
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("-7"));
    EXPECT_EQ(form->player.equalizer().chain().volume(), -7);
    EXPECT_EQ(form->peakLabel->text(), QStringLiteral("peak -1.0 dB"));

    const auto file = dir / "ParametricEQ.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // import reads it.
    std::ofstream(file) << "Preamp: -4.5 dB\nFilter 1: ON PK Fc 200 Hz Gain 3 dB Q 1\n";
    ASSERT_TRUE(form->ImportSetUpFrom(file.string(), 0));
    // The volume box holds whole dB, and the preamp is rounded down: -4.5 becomes -5. With the 3
    // dB filter the peak is then 3 - 5 = -2.
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("-5"));
    EXPECT_EQ(form->levelEdits[0]->text(), QStringLiteral("1"));
    // An import replaces the whole set-up, so band 3 from the steps above is switched off.
    EXPECT_EQ(form->levelEdits[2]->text(), QStringLiteral("0"));
    EXPECT_EQ(Band(0).ftype, FT_PEAKING);
    EXPECT_EQ(form->Edit14->text(), QStringLiteral("ParametricEQ.txt"));
    EXPECT_EQ(form->peakLabel->text(), QStringLiteral("peak -2.0 dB"));

    std::ofstream(file) << "Filter 1: ON ZZ Fc 200 Hz\n";
    EXPECT_FALSE(form->ImportSetUpFrom(file.string(), 0));
    EXPECT_EQ(Band(0).ftype, FT_PEAKING);
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("-5"));
    EXPECT_FALSE(form->ExportSetUpText(ExportTarget::Sox).empty());
}

// Auto volume leaves the peak a hair below 0 dB after a band of just under 1 dB: one decimal
// shows that as +0.0 dB, as 0 dB itself, never as -0.0 dB.
TEST_F(EqualizerControls, ThePeakJustBelowZeroShowsAsPlusZero) {
    // Auto volume sets -1 in all three rows. 0.97 - 1 = -0.03 would round to -0.0 and must read
    // +0.0; 0.94 - 1 = -0.06 rounds to -0.1 and keeps its sign.
    const struct {
        const char* gain;
        const char* shown;
    } cases[] = {{"0.97", "peak +0.0 dB"}, {"0.999", "peak +0.0 dB"}, {"0.94", "peak -0.1 dB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gain);
        // Puts back the volume the previous row lowered, so that each row starts from 0.
        form->Edit6->setText(QStringLiteral("0"));
        form->Edit1->setText(QLatin1String(c.gain));
        form->Edit2->setText(QStringLiteral("1000"));
        form->Button22->click(); // Peaking
        form->levelEdits[0]->setText(QStringLiteral("1"));
        form->Button12->click();
        form->autoVolumeButton->click();
        EXPECT_EQ(form->Edit6->text(), QStringLiteral("-1"));
        const auto h = HeadroomOf(
            SectionsOf(form->player.equalizer().chain(), form->player.engine().Switches().chain),
            form->player.equalizer().SampleRate());
        ASSERT_TRUE(h.has_value());
        // Proves the peak really is below zero, so that +0.0 comes from the way the label writes
        // it and not from the value.
        EXPECT_LT(h->peakDb, 0.0);
        EXPECT_EQ(form->peakLabel->text().toStdString(), c.shown);
    }
}

// The import / export menu's action of that caption.
QAction* SetUpAction(const TForm1& form, const QString& caption) {
    for (QAction* action : form.setUpMenuButton->menu()->actions()) {
        // The caption is compared in full, with its trailing dots.
        if (action->text() == caption) {
            return action;
        }
    }
    ADD_FAILURE() << "no action " << caption.toStdString();
    return nullptr;
}

// The menu's import into a preset stores the fitted set-up there and leaves the window's own;
// calling the preset then shows it.
TEST_F(EqualizerControls, TheMenuImportsAnApoFileIntoAPreset) {
    const auto file = dir / "ParametricEQ.txt";
    std::ofstream(file) << "Preamp: -6.2 dB\n"
                           "Filter 1: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.70\n"
                           "Filter 2: ON PK Fc 2000 Hz Gain -3.1 dB Q 1.41\n";
    int asked = 0;
    // Replaces the file dialog, which would otherwise wait for a user, and counts how often it is
    // asked.
    form->openSetUpDialog = [&] {
        ++asked;
        return QString::fromStdString(file.string());
    };
    // A copy, so it still holds the old bands after the import.
    const EqBands before = form->player.equalizer().bands();
    SetUpAction(*form, QStringLiteral("import into preset 4..."))->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    EXPECT_EQ(Band(0).ftype, before[0].ftype) << "the set-up in the window stays";
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("0"));

    // Runs the importer directly on the same file at 44100 Hz; its result is what the preset must
    // hold.
    const ImportedPreset expected = ImportPreset(file, 44100);
    ASSERT_TRUE(expected.preset);
    const std::optional<Preset> stored = ReadPreset(IniFile(settings), "preset4");
    ASSERT_TRUE(stored);
    // -6.2 dB becomes -7; rounding to the nearest, -6, would play louder than the file allows.
    EXPECT_EQ(stored->gain_adj, -7) << "the preamp rounded down, never louder";
    EXPECT_EQ(stored->memo, "ParametricEQ.txt");
    form->Button37->click(); // call 4
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("-7"));
    EXPECT_EQ(Band(0).ftype, FT_LOWSHELF);
    EXPECT_EQ(Band(1).ftype, FT_PEAKING);
    for (int n = 0; n < kBandCount; ++n) {
        const EqBand& b = expected.preset->bands[size_t(n)];
        EXPECT_EQ(form->levelEdits[n]->text(), QString::number(b.level)) << n;
        EXPECT_EQ(Band(n).ftype, b.ftype) << n;
        // Filling the boxes of the selected band stores their rounded text, so a Q of 0.707 would
        // come back as 0.71. Its boxes are therefore compared as text, and the other bands by
        // value.
        if (n == form->SelectedBand()) {
            // The selected band takes its values back from the boxes, as they show them.
            EXPECT_EQ(form->Edit1->text().toStdString(), FormatGain(b.gain));
            EXPECT_EQ(form->Edit2->text().toStdString(), FormatFrequency(b.frequency));
            EXPECT_EQ(form->Edit3->text().toStdString(), FormatGain(b.q));
            continue;
        }
        EXPECT_FLOAT_EQ(Band(n).gain, b.gain) << n;
        EXPECT_FLOAT_EQ(Band(n).frequency, b.frequency) << n;
        EXPECT_FLOAT_EQ(Band(n).q, b.q) << n;
    }
}

// The menu's APO export writes the volume and the band's own coefficients to the chosen file; a
// set-up APO cannot express asks for no file and writes none.
TEST_F(EqualizerControls, TheMenuExportsApoTextToAFile) {
    Select(3);
    form->Edit1->setText(QStringLiteral("6"));
    form->Edit2->setText(QStringLiteral("1000"));
    form->Button22->click(); // Peaking
    form->levelEdits[2]->setText(QStringLiteral("1"));
    form->Button12->click();
    form->Edit6->setText(QStringLiteral("-3"));
    const auto file = dir / "korvel-apo.txt";
    int asked = 0;
    form->saveSetUpDialog = [&] {
        ++asked;
        return QString::fromStdString(file.string());
    };
    QAction* apo = SetUpAction(*form, QStringLiteral("export as Equalizer APO text..."));
    apo->trigger();
    EXPECT_EQ(asked, 1);
    std::ifstream in(file);
    std::string comment, preamp, filter, more;
    std::getline(in, comment);
    std::getline(in, preamp);
    std::getline(in, filter);
    EXPECT_FALSE(std::getline(in, more)) << "one band, one filter: " << more;
    EXPECT_EQ(comment, "# Korvel equalizer, designed for 44100 Hz");
    ASSERT_EQ(preamp.rfind("Preamp: ", 0), 0u) << preamp;
    // The number starts after the 8 characters of the prefix.
    EXPECT_NEAR(std::stod(preamp.substr(8)), -3.0, 1e-5) << preamp;
    const std::string head = "Filter 1: ON IIR Order 2 Coefficients ";
    ASSERT_EQ(filter.rfind(head, 0), 0u) << filter;
    std::istringstream numbers(filter.substr(head.size()));
    double b0, b1, b2, a0, a1, a2;
    ASSERT_TRUE(numbers >> b0 >> b1 >> b2 >> a0 >> a1 >> a2) << filter;
    const BandCoefficients& c = Section(2);
    // Exact equality after the cast: the text must carry enough digits to give back the same
    // floats.
    EXPECT_EQ((std::array<float, 3>{float(b0), float(b1), float(b2)}), c.num);
    EXPECT_EQ(a0, 1.0);
    // The file uses the ordinary signs of a1 and a2 while the equalizer holds them negated, so
    // they are turned round for the comparison.
    EXPECT_EQ(float(-a1), c.den[1]);
    EXPECT_EQ(float(-a2), c.den[2]);

    // Removed so that finding no file after the second export proves that nothing was written.
    std::filesystem::remove(file);
    Select(1);
    // This type filters the mix of both channels, which the text format has no filter for. The
    // export must notice that before it asks for a file name, so asked stays at 1.
    form->Button35->click(); // (L+R)/2 band-pass
    form->levelEdits[0]->setText(QStringLiteral("1"));
    form->Button12->click();
    const int logged = int(form->LogEntries().size());
    apo->trigger();
    EXPECT_EQ(asked, 1) << "no file asked for";
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(form->LogEntries().mid(logged).contains(QStringLiteral(
        "export: band 1 adds the band-passed (L+R)/2 to both channels; Equalizer APO cannot "
        "add filtered copies of the signal")))
        << form->LogEntries().mid(logged).join(u'\n').toStdString();
}

} // namespace
} // namespace korvel
