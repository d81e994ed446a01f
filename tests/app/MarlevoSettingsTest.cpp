// Start-up, the settings file and the presets, through the window.
#include "FormFixture.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "eq/BandText.h"
#include "eq/Complex.h"
#include "eq/view/ResponseView.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace korvel {
namespace {

using test::FormTest;

// The lines a load logs for the bands, "EQ no.1" to "EQ no.9". They count from 1, while the band
// arrays count from 0.
QStringList BandLogLines() {
    QStringList lines;
    for (int n = 1; n <= 9; ++n) {
        lines << QStringLiteral("EQ no.%1").arg(n);
    }
    return lines;
}

// Tests of what a new form holds. WriteSettings has to come before Start, which reads the file.
class StartUp : public FormTest {};

// Loads a track the engine takes for `kind`: a file named by the kind's extension whose bytes
// tell none, or a stream address.
void LoadTrackOfKind(TForm1& form, SourceKind kind) {
    // A stream is known by its address alone and needs no file on disk.
    if (kind == SourceStream) {
        form.player.engine().Load("http://radio.example:8000/");
        return;
    }
    // The process id keeps test runs that go on side by side from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("korvel-kind-" + std::to_string(::getpid()) + "." + InputFormatName(kind));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Load opens the path.
    std::ofstream(path, std::ios::binary) << std::string(64, '\x55');
    form.player.engine().Load(path.string());
    // Removed only after Load has looked at it; the tests need just the kind the engine noted.
    std::filesystem::remove(path);
}

TEST_F(StartUp, WithoutASettingsFile) {
    TForm1& f = Start();
    EXPECT_EQ(f.Edit6->text(), QStringLiteral("0"));
    EXPECT_EQ(f.player.equalizer().chain().volume(), 0);
    EXPECT_EQ(f.player.equalizer().chain().volumeFactor(), 1.0f);
    for (QLineEdit* box : f.levelEdits) {
        EXPECT_EQ(box->text(), QStringLiteral("0"));
    }
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("0.00"));
    EXPECT_EQ(f.Edit2->text(), QStringLiteral("1000"));
    EXPECT_EQ(f.Edit3->text(), QStringLiteral("0.71"));
    // Index 1 is the second-order choice, matching the order of 2 checked for each band below;
    // index 0 is first order.
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 1);
    EXPECT_TRUE(f.CheckBox8->isChecked());
    EXPECT_TRUE(f.CheckBox4->isChecked());
    EXPECT_FALSE(f.CheckBox5->isChecked());
    EXPECT_FALSE(f.CheckBox6->isChecked());
    EXPECT_FALSE(f.CheckBox7->isChecked());
    EXPECT_EQ(f.Label22->text(), QStringLiteral("NON"));
    EXPECT_EQ(f.lastBandNumber, 1);
    EXPECT_EQ(f.Edit21->text(), QStringLiteral("44100"));
    EXPECT_EQ(f.PaintBox1->plotMode, 0);
    EXPECT_EQ(f.PaintBox1->plotColumn, kChainColumn);
    EXPECT_EQ(f.openDialogFilterIndex, 1);
    EXPECT_EQ(f.adress1, kBuiltInAddress1);
    EXPECT_EQ(f.adress2, kBuiltInAddress2);
    EXPECT_FALSE(f.player.equalizer().chain().testFlowPanel());
    EXPECT_FALSE(f.CheckBox2->isChecked());
    // Band 1 took the shown Q; every band is neutral and its coefficients are in the grid.
    for (int n = 0; n < 9; ++n) {
        const EqBand& b = f.player.equalizer().bands()[n];
        // The editor shows Q with two decimals, so 0.707 appears as 0.71, and band 1, the one
        // shown, takes that text back.
        EXPECT_EQ(b.q, n == 0 ? 0.71f : 0.707f);
        EXPECT_EQ(b.ftype, FT_NON);
        EXPECT_EQ(b.order, 2);
        EXPECT_EQ(b.level, 0);
        // A level of 0 dB gives a mix factor of 0, because the factor is the gain less one.
        EXPECT_EQ(f.player.equalizer().chain().mixFactor(n), 0.0f);
        EXPECT_EQ(f.player.equalizer().coefficients()[n].den, (std::array<float, 3>{1, 0, 0}));
        EXPECT_EQ(f.player.equalizer().coefficients()[n].num, (std::array<float, 3>{0, 0, 0}));
        // Rows are bands from 1. Column 3 holds the first numerator coefficient; column 1 holds
        // the second denominator coefficient with its sign turned.
        EXPECT_EQ(f.StringGrid1->Cell(n + 1, 3), QStringLiteral("0.000000000"));
    }
    // The chain of bands without coefficients is flat.
    for (int j = 0; j < kPlotPoints; ++j) {
        EXPECT_EQ(f.player.equalizer().Response().cell[j][kChainColumn].dB, 0.0f);
    }
    // The band lines of the load, then the low-pass filter's set-up.
    const QStringList filterLines = {
        QStringLiteral("FFT2_clss0 rt_code0= 0"),
        QStringLiteral("Kaiser len0_half= 256; n_zyou= 9"),
        QStringLiteral("Kaiser step per playback_buffer_size (stero 16bit)= 432")};
    // Compares the whole log, so an additional line at start-up fails here too.
    EXPECT_EQ(f.LogEntries(), BandLogLines() + filterLines);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(settings)) << "start-up does not write the file";
}

TEST_F(StartUp, LoadsTheSettingsFile) {
    // The spelling "frequecny" belongs to the file format: the 500 has to arrive in band 1. The XI
    // and YI values in EQ1 and EQ3 are there to be ignored, since those bands are designed from
    // their type, while EQ2 is a USER band that must use them.
    WriteSettings("[GAIN]\ngain_adj=-3\n"
                  "[EQ1]\ndB=6\nftype=1\nfrequecny=500\nq=0.5\norder=1\nXI1=0.9\n"
                  "[EQ2]\nftype=11\nXI0=1\nXI1=0.5\nXI2=0\nYI0=0.5\nYI1=0\nYI2=0\n"
                  "[EQ3]\nftype=5\ngain=4\nXI0=7\nYI0=7\n"
                  "[EQ4]\nftype=42\n"
                  "[TESTFLOW]\nMIX1=0.5\nCHECKED=1\nSCALEUP=1\nLOWSHELFQ=0\n"
                  "[XMODE]\ninput_format=WMA\n"
                  "[URL]\nadress1=http://one.example:8000/\n");
    TForm1& f = Start();
    const EqBands& bands = f.player.equalizer().bands();
    const EqCoefficients& coefficients = f.player.equalizer().coefficients();
    EXPECT_EQ(f.Edit6->text(), QStringLiteral("-3"));
    EXPECT_FLOAT_EQ(f.player.equalizer().chain().volumeFactor(), std::pow(10.0f, -3 / 20.0f));
    EXPECT_EQ(f.Edit5->text(), QStringLiteral("6"));
    EXPECT_EQ(bands[0].level, 6);
    // 6 dB is a gain of 10^(6/20) = 1.9952623, and the factor is that gain less one.
    EXPECT_FLOAT_EQ(f.player.equalizer().chain().mixFactor(0), 0.9952623f);
    EXPECT_EQ(f.Edit18->text(), QStringLiteral("0.5"));
    EXPECT_EQ(f.player.equalizer().chain().mix()[0], 0.5f);
    EXPECT_TRUE(f.CheckBox6->isChecked());
    EXPECT_TRUE(f.CheckBox7->isChecked());
    // LOWSHELFQ=0 clears a box that is checked without a file. CheckBox4 has no key here and keeps
    // its start value.
    EXPECT_FALSE(f.CheckBox8->isChecked());
    EXPECT_TRUE(f.CheckBox4->isChecked());
    // Index 3 stands for wma, and the name is taken in upper case as well.
    EXPECT_EQ(f.openDialogFilterIndex, 3);
    EXPECT_EQ(f.adress1, "http://one.example:8000/");
    EXPECT_EQ(f.adress2, kBuiltInAddress2);
    // The band editor shows band 1, of order 1.
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 0);
    EXPECT_EQ(f.Edit2->text(), QStringLiteral("500"));
    EXPECT_EQ(f.Edit3->text(), QStringLiteral("0.50"));
    EXPECT_EQ(f.Label22->text(), QStringLiteral("LPF"));

    // A separate equalizer given the same values through SetBand. Comparing with it tests the
    // loading without copying designed coefficients into the test; values the file leaves out stay
    // at those of a new EqBand.
    Equalizer reference;
    EqBand lowPass;
    lowPass.ftype = FT_LPF;
    lowPass.frequency = 500.0f;
    lowPass.q = 0.5f;
    lowPass.order = 1;
    reference.SetBand(0, lowPass);
    EqBand peaking;
    peaking.ftype = FT_PEAKING;
    peaking.gain = 4.0f;
    reference.SetBand(2, peaking);
    EXPECT_EQ(coefficients[0].num, reference.coefficients()[0].num);
    EXPECT_EQ(coefficients[0].den, reference.coefficients()[0].den);
    EXPECT_EQ(coefficients[2].num, reference.coefficients()[2].num)
        << "a designed band ignores XI/YI";
    // A USER band takes its six keys and gets its magnitude column from them.
    EXPECT_EQ(coefficients[1].den, (std::array<float, 3>{1, 0.5f, 0}));
    EXPECT_EQ(coefficients[1].num, (std::array<float, 3>{0.5f, 0, 0}));
    Complex h;
    // Computes the expected value from the six keys directly: denominator, numerator, angular
    // frequency of plot point 80 and the sample period. The magnitude in dB must match column 1,
    // which is band 2, as columns count from 0.
    BandResponse({1, 0.5, 0}, {0.5, 0, 0}, 6.283184 * f.player.equalizer().plotFreq()[80],
                 1.0 / 44100, h, {});
    EXPECT_FLOAT_EQ(f.player.equalizer().Response().cell[80][1].dB,
                    float(20 * std::log10(std::hypot(h.re, h.im))));
    // An unknown type code designs nothing.
    EXPECT_EQ(coefficients[3].num, (std::array<float, 3>{0, 0, 0}));
    EXPECT_TRUE(f.LogEntries().contains(QStringLiteral("テストフローの設定です。")));
    EXPECT_TRUE(boxes.isEmpty());
}

// Levels and a volume at the ends of int, from the file and typed: the factors stay those of the
// limit, the response stays finite and the window goes on.
TEST_F(StartUp, LevelsAtTheEndsOfIntKeepTheWindowUsable) {
    // Taken as they are, such levels would overflow: 10 to the power of 2147483647/20 is far
    // beyond what a float holds.
    WriteSettings("[GAIN]\ngain_adj=2147483647\n"
                  "[EQ1]\ndB=-2147483648\nftype=1\nfrequecny=500\n"
                  "[EQ2]\ndB=2147483647\nftype=5\ngain=6\n");
    TForm1& f = Start();
    // A reference, so the check after Button12 sees the new level.
    const EqBands& bands = f.player.equalizer().bands();
    EXPECT_EQ(f.Edit5->text(), QStringLiteral("-2147483648"));
    // Only the factor is limited. The box keeps showing the number from the file, so the user's
    // value is not changed silently.
    EXPECT_EQ(f.player.equalizer().chain().mixFactor(0), MixFactorFromLevel(-kLevelLimitDb));
    EXPECT_EQ(f.player.equalizer().chain().mixFactor(1), MixFactorFromLevel(kLevelLimitDb));
    // Checks the whole chain column and the volume factor; called once for the loaded values and
    // again after typing.
    auto finite = [&f] {
        for (int j = 0; j < kPlotPoints; ++j) {
            if (!std::isfinite(f.player.equalizer().Response().cell[j][kChainColumn].dB)) {
                return false;
            }
        }
        return std::isfinite(f.player.equalizer().chain().volumeFactor());
    };
    EXPECT_TRUE(finite());
    f.levelEdits[2]->setText(QStringLiteral("-2147483648"));
    // Takes the level boxes over into the bands and the chain.
    f.Button12->click();
    EXPECT_EQ(bands[2].level, std::numeric_limits<int>::min());
    EXPECT_TRUE(finite());
    // grab() paints the widget, so the plot is drawn once with these extreme values.
    EXPECT_FALSE(f.PaintBox1->grab().isNull());
    EXPECT_TRUE(boxes.isEmpty());
}

// A high shelf the rate cannot hold, user coefficients with a pole outside the unit circle and
// a user numerator beyond single precision: bypassed with a line each; the coefficients stay in
// the grid and go back to the file.
TEST_F(StartUp, BandsThatCannotRunAreBypassedAndKept) {
    // Bands 1 and 3 differ only in frequency: 16000 Hz is refused and 8000 Hz runs. Band 2 has the
    // denominator 1 + 2.5/z and so a pole at z = -2.5, outside the unit circle. Band 4 has 1e39,
    // above the largest float of about 3.4e38.
    WriteSettings("[EQ1]\ndB=1\nftype=6\ngain=3\nfrequecny=16000\n"
                  "[EQ2]\ndB=2\nftype=11\nXI0=1\nXI1=2.5\nXI2=0\nYI0=1\nYI1=0\nYI2=0\n"
                  "[EQ3]\ndB=1\nftype=6\ngain=3\nfrequecny=8000\n"
                  "[EQ4]\ndB=2\nftype=11\nXI0=1\nXI1=0\nXI2=0\nYI0=1e39\nYI1=0\nYI2=0\n");
    TForm1& f = Start();
    const QStringList log = f.LogEntries();
    // The count must be exactly one, so that a warning is neither lost nor repeated during the
    // load.
    EXPECT_EQ(log.count(QStringLiteral("warning: band 1 (16000 Hz) is above what HIGHSHELF can do "
                                       "at 44100 Hz; the band is bypassed")),
              1);
    EXPECT_EQ(log.count(QStringLiteral("warning: band 2 (USER) has a pole on or outside the unit "
                                       "circle; the band is bypassed")),
              1);
    EXPECT_EQ(log.count(QStringLiteral(
                  "warning: band 4 (USER) can overflow single precision; the band is bypassed")),
              1);
    const EqCoefficients& c = f.player.equalizer().coefficients();
    EXPECT_TRUE(c[0].bypassed);
    EXPECT_TRUE(c[1].bypassed);
    EXPECT_FALSE(c[2].bypassed);
    EXPECT_TRUE(c[3].bypassed);
    // The grid shows the denominator term with its sign turned, so XI1=2.5 reads -2.5, even for a
    // bypassed band.
    EXPECT_EQ(f.StringGrid1->Cell(2, 1), QStringLiteral("-2.500000000"));
    // The whole chain is band 3 alone.
    Equalizer reference;
    // Copies band 3 with its level. ApplyLevels has to run before ComputeChainResponse, which
    // needs the mix factors made from the levels.
    reference.SetBand(2, f.player.equalizer().bands()[2]);
    reference.ApplyLevels();
    reference.ComputeChainResponse(false);
    // Every eleventh plot point is enough to compare the two curves.
    for (int j = 0; j < kPlotPoints; j += 11) {
        EXPECT_EQ(f.player.equalizer().Response().cell[j][kChainColumn].dB,
                  reference.Response().cell[j][kChainColumn].dB)
            << j;
    }
    EXPECT_TRUE(f.close());
    // The file gets the coefficient with its own sign, not the turned one of the grid.
    EXPECT_EQ(IniFile(settings).ReadString("EQ2", "XI1", ""), "2.5");
}

// Tests of what closing and SaveSettings write. They read the file back through a new IniFile,
// apart from the form's own state.
class SettingsWindow : public FormTest {};

TEST_F(SettingsWindow, ClosingSavesAndTheNextStartRestores) {
    // None of these keys is set by the test through the window. They must outlast the save,
    // including the one inside [EQ1], a section the save itself writes to.
    WriteSettings("[AUDIO]\ndevice=null\n[OUTPUT]\nfolder=/tmp\n"
                  "[preset1]\nMEMO=kept\n[EQ1]\nforeign=yes\n");
    TForm1& a = Start();
    a.show();
    // Band 1 is shown again at the next start, so its values are ones the editor shows exactly.
    a.Edit1->setText(QStringLiteral("2.5"));
    a.Edit2->setText(QStringLiteral("800"));
    a.Edit3->setText(QStringLiteral("0.75"));
    // The type buttons design the band whose number is in Edit13, using the editor's boxes, so the
    // boxes are filled before the click.
    a.Button9->click(); // band 1 HPF
    a.Edit13->setText(QStringLiteral("3"));
    a.Edit1->setText(QStringLiteral("-4.25"));
    a.RadioGroup1->SetItemIndex(0);
    a.Button8->click(); // band 3 first-order LPF
    // Column 1 is shown with its sign turned, so 0.1 here means -0.1 in the denominator.
    a.StringGrid1->SetCell(6, 1, QStringLiteral("0.1"));
    a.StringGrid1->SetCell(6, 3, QStringLiteral("0.9"));
    // A click in column 6 turns the typed row into a USER band; typing into the cells alone does
    // not.
    emit a.StringGrid1->cellClicked(6, 6); // band 6 USER
    a.Edit13->setText(QStringLiteral("1"));
    for (int n = 0; n < 9; ++n) {
        // Levels from -4 to 4, one for each band, so a mix-up between bands shows. Button12 is not
        // pressed: closing has to read the boxes itself.
        a.levelEdits[n]->setText(QString::number(n - 4));
    }
    a.Edit6->setText(QStringLiteral("-7"));
    a.Edit18->setText(QStringLiteral("0.25"));
    a.Edit19->setText(QStringLiteral("-1.5"));
    a.CheckBox5->setChecked(true);
    a.CheckBox7->setChecked(true);
    a.CheckBox4->setChecked(false);
    // The saved input format comes from the loaded track, which is why the next start opens with
    // filter index 2.
    LoadTrackOfKind(a, SourceMp3);
    a.adress2 = "http://two.example:80/stream/1013";
    EXPECT_TRUE(a.close());
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(a.player.equalizer().chain().mix()[1], -1.5f) << "saving takes the mix boxes over";

    // Form a is kept alongside b, so the restored values are compared with the live ones.
    TForm1& b = StartAgain();
    for (int n = 0; n < 9; ++n) {
        const EqBand& x = a.player.equalizer().bands()[n];
        const EqBand& y = b.player.equalizer().bands()[n];
        // Exact comparison on purpose: the text in the file has to bring back the very same float.
        EXPECT_EQ(y.gain, x.gain) << n;
        EXPECT_EQ(y.frequency, x.frequency) << n;
        EXPECT_EQ(y.q, x.q) << n;
        EXPECT_EQ(y.ftype, x.ftype) << n;
        EXPECT_EQ(y.order, x.order) << n;
        EXPECT_EQ(b.player.equalizer().coefficients()[n].num,
                  a.player.equalizer().coefficients()[n].num)
            << n;
        EXPECT_EQ(b.player.equalizer().coefficients()[n].den,
                  a.player.equalizer().coefficients()[n].den)
            << n;
        EXPECT_EQ(y.level, n - 4) << n;
        EXPECT_EQ(b.levelEdits[n]->text(), QString::number(n - 4));
    }
    EXPECT_EQ(b.player.equalizer().bands()[5].ftype, FT_USER);
    EXPECT_EQ(b.player.equalizer().bands()[0].ftype, FT_HPF);
    EXPECT_EQ(b.player.equalizer().bands()[2].order, 1);
    EXPECT_EQ(b.Edit6->text(), QStringLiteral("-7"));
    EXPECT_EQ(b.Edit18->text(), QStringLiteral("0.25"));
    EXPECT_EQ(b.Edit19->text(), QStringLiteral("-1.5"));
    EXPECT_TRUE(b.CheckBox5->isChecked());
    EXPECT_TRUE(b.CheckBox7->isChecked());
    EXPECT_FALSE(b.CheckBox4->isChecked());
    EXPECT_TRUE(b.CheckBox8->isChecked());
    EXPECT_FALSE(b.CheckBox6->isChecked());
    EXPECT_EQ(b.openDialogFilterIndex, 2);
    // adress1 was not touched, so it is still the built-in address after going through the file.
    EXPECT_EQ(b.adress1, kBuiltInAddress1);
    EXPECT_EQ(b.adress2, "http://two.example:80/stream/1013");

    const IniFile ini(settings);
    EXPECT_EQ(ini.ReadString("AUDIO", "device", ""), "null");
    EXPECT_EQ(ini.ReadString("OUTPUT", "folder", ""), "/tmp");
    EXPECT_EQ(ini.ReadString("preset1", "MEMO", ""), "kept");
    EXPECT_EQ(ini.ReadString("EQ1", "foreign", ""), "yes");
}

TEST_F(SettingsWindow, ABoxThatDoesNotConvertKeepsTheWindowOpen) {
    TForm1& f = Start();
    // Shown first, so that isVisible() can tell a refused close from a completed one.
    f.show();
    f.Edit6->setText(QStringLiteral("-2"));
    for (QLineEdit* box : f.levelEdits) {
        box->setText(QStringLiteral("1"));
    }
    // Edit9 is the level box of band 4, which the message names as EQ4.
    f.Edit9->setText(QStringLiteral("x"));
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    // The box says which box holds the text, and what became of the close.
    EXPECT_EQ(boxes,
              QStringList({QStringLiteral("'x' is not a valid integer value.\nEQ4: the "
                                          "close is cancelled and the window stays open.")}));
    {
        // The save goes section by section and stops at the box that fails. The volume and bands 1
        // to 3 are already written, while EQ4's level and the later TESTFLOW section are not.
        const IniFile ini(settings);
        EXPECT_EQ(ini.ReadInteger("GAIN", "gain_adj", 0), -2);
        EXPECT_EQ(ini.ReadInteger("EQ3", "dB", 0), 1);
        // Asks whether the key exists, because reading it with a default of 0 could not tell a
        // missing level from a level of 0.
        EXPECT_FALSE(ini.ValueExists("EQ4", "dB"));
        EXPECT_FALSE(ini.SectionExists("TESTFLOW"));
    }

    f.Edit9->setText(QStringLiteral("2"));
    // With band 4 repaired, the next save passes all nine bands and stops at the first mix box.
    f.Edit18->setText(QStringLiteral("a"));
    EXPECT_FALSE(f.close());
    EXPECT_EQ(boxes.last(), QStringLiteral("'a' is not a valid floating point value.\nMIX1: the "
                                           "close is cancelled and the window stays open."));
    // order in EQ9 shows that the bands were written to the end before MIX1 failed.
    EXPECT_TRUE(IniFile(settings).ValueExists("EQ9", "order"));
    EXPECT_FALSE(IniFile(settings).ValueExists("TESTFLOW", "MIX1"));

    f.Edit18->setText(QStringLiteral("0"));
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.isVisible());
    // The level typed after the first refusal is the one that reaches the file.
    EXPECT_EQ(IniFile(settings).ReadInteger("EQ4", "dB", 0), 2);
}

TEST_F(SettingsWindow, InputFormatByTheSourceKind) {
    WriteSettings("[XMODE]\ninput_format=mp3\n");
    TForm1& f = Start();
    const struct {
        SourceKind kind;
        // The order matters, as each save works on the file the previous one left. A stream writes
        // no format of its own: the first keeps the mp3 from the file, the second keeps the wma
        // just saved before it.
        const char* written;
    } cases[] = {{SourceStream, "mp3"},
                 {SourceWma, "wma"},
                 {SourceStream, "wma"},
                 {SourceWav, "wav"},
                 {SourceMp3, "mp3"}};
    for (const auto& c : cases) {
        LoadTrackOfKind(f, c.kind);
        // ASSERT, since the written format means nothing if the engine took the track for another
        // kind.
        ASSERT_EQ(f.player.engine().State().sourceKind, c.kind);
        f.SaveSettings();
        EXPECT_EQ(IniFile(settings).ReadString("XMODE", "input_format", ""), c.written);
    }
}

// Tests of the numbered memories. SetUpEverything fills the window; a store button then writes a
// [presetN] section, and a call button or CallPreset brings one back.
class Presets : public FormTest {
protected:
    // A set-up of every kind of value a preset holds.
    void SetUpEverything(TForm1& f) {
        f.Edit1->setText(QStringLiteral("3"));
        f.Edit2->setText(QStringLiteral("250"));
        f.Edit3->setText(QStringLiteral("1.25"));
        f.Button22->click(); // band 1 peaking
        // Moves the editor to band 9; the frequency, order and type that follow go there and leave
        // band 1 as it was designed.
        f.Edit13->setText(QStringLiteral("9"));
        f.Edit2->setText(QStringLiteral("8000"));
        f.RadioGroup1->SetItemIndex(0);
        f.Button9->click(); // band 9 first-order HPF
        // Back to band 1, so that the editor's boxes can be checked against it after a call.
        f.Edit13->setText(QStringLiteral("1"));
        for (int n = 0; n < 9; ++n) {
            // Even levels from -8 to 8, different for each band, so a swapped band is noticed.
            f.levelEdits[n]->setText(QString::number(2 * n - 8));
        }
        // These boxes are only filled in, not applied; storing has to take their texts over.
        f.Edit6->setText(QStringLiteral("-5"));
        f.Edit14->setText(QStringLiteral("rock"));
        f.Edit18->setText(QStringLiteral("0.5"));
        f.Edit19->setText(QStringLiteral("2"));
        f.CheckBox6->setChecked(true);
        f.CheckBox5->setChecked(true);
    }
};

TEST_F(Presets, StoreAndCallRestoreTheSetUp) {
    TForm1& f = Start();
    SetUpEverything(f);
    f.Button28->click(); // memory 2
    // Copies, not references: the reset that follows overwrites the form's own bands and
    // coefficients.
    const EqBands stored = f.player.equalizer().bands();
    const EqCoefficients storedCoefficients = f.player.equalizer().coefficients();

    // Resets the bands, so whatever matches afterwards has come from the stored preset.
    f.Button4->click();
    // Each switch is now the opposite of what a wrong result would show: boxes 5 and 6 have to
    // come back, while 4, 7 and 8 have to stay as set here.
    f.CheckBox6->setChecked(false);
    f.CheckBox5->setChecked(false);
    f.CheckBox8->setChecked(false);
    f.CheckBox4->setChecked(false);
    f.CheckBox7->setChecked(true);
    f.Button25->click(); // call 2

    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    for (int n = 0; n < 9; ++n) {
        const EqBand& b = f.player.equalizer().bands()[n];
        EXPECT_EQ(f.levelEdits[n]->text(), QString::number(2 * n - 8));
        EXPECT_EQ(b.level, 2 * n - 8) << n;
        // Calling applies the levels to the chain as well, not just to the boxes and bands.
        EXPECT_EQ(f.player.equalizer().chain().mixFactor(n), MixFactorFromLevel(2 * n - 8)) << n;
        EXPECT_EQ(b.gain, stored[n].gain) << n;
        EXPECT_EQ(b.frequency, stored[n].frequency) << n;
        EXPECT_EQ(b.q, stored[n].q) << n;
        EXPECT_EQ(b.ftype, stored[n].ftype) << n;
        EXPECT_EQ(b.order, stored[n].order) << n;
        if (b.ftype != FT_NON) { // bands without a type keep the coefficients of the reset
            EXPECT_EQ(f.player.equalizer().coefficients()[n].num, storedCoefficients[n].num) << n;
            EXPECT_EQ(f.player.equalizer().coefficients()[n].den, storedCoefficients[n].den) << n;
        }
    }
    EXPECT_EQ(f.player.equalizer().bands()[8].ftype, FT_HPF);
    EXPECT_EQ(f.Edit6->text(), QStringLiteral("-5"));
    EXPECT_EQ(f.player.equalizer().chain().volume(), -5);
    EXPECT_EQ(f.Edit14->text(), QStringLiteral("rock"));
    EXPECT_EQ(f.Edit18->text(), QStringLiteral("0.5"));
    EXPECT_EQ(f.Edit19->text(), QStringLiteral("2"));
    EXPECT_EQ(f.player.equalizer().chain().mix(), (std::array<float, 2>{0.5f, 2.0f}));
    EXPECT_TRUE(f.CheckBox6->isChecked());
    EXPECT_TRUE(f.CheckBox5->isChecked());
    // The switches a preset does not hold stay as they were.
    EXPECT_FALSE(f.CheckBox8->isChecked());
    EXPECT_FALSE(f.CheckBox4->isChecked());
    EXPECT_TRUE(f.CheckBox7->isChecked());
    // Edit13 still says 1, so the editor shows the called values of band 1.
    EXPECT_EQ(f.Label22->text(), QStringLiteral("PEAKING"));
    EXPECT_EQ(f.Edit3->text(), QStringLiteral("1.25"));
    EXPECT_EQ(f.StringGrid1->Cell(1, 3),
              QString::fromStdString(FormatCoefficient(storedCoefficients[0].num[0])));
    EXPECT_EQ(f.PaintBox1->plotColumn, kChainColumn);
    const IniFile ini(settings);
    EXPECT_EQ(ini.ReadString("preset2", "MEMO", ""), "rock");
    // Storing memory 2 must not create a section for its neighbour.
    EXPECT_FALSE(ini.SectionExists("preset1"));
}

TEST_F(Presets, APresetNeverStoredOnlyLogs) {
    TForm1& f = Start();
    // Gives the form something to lose, so an unwanted reset by the failed call would be seen.
    SetUpEverything(f);
    const EqBands before = f.player.equalizer().bands();
    const QStringList log = f.LogEntries();
    f.Button39->click(); // call 5
    // Compares the complete log: the failed call adds this one line and no band lines.
    EXPECT_EQ(f.LogEntries(),
              log + QStringList{QStringLiteral("error: there is no section in ini file")});
    EXPECT_EQ(f.player.equalizer().bands()[0].ftype, before[0].ftype);
    EXPECT_EQ(f.Edit14->text(), QStringLiteral("rock"));
    // The same call made directly reports the missing section through its result.
    EXPECT_FALSE(f.CallPreset("preset5"));
}

TEST_F(Presets, AHandWrittenPresetWithoutQ) {
    std::string preset = "[preset3]\n";
    for (int n = 1; n <= 9; ++n) {
        // In a preset the band number is part of the key, as all nine bands share one section.
        preset += "EQ" + std::to_string(n) + "_ftype=4\n";
    }
    WriteSettings(preset);
    TForm1& f = Start();
    EXPECT_TRUE(f.CallPreset("preset3"));
    Equalizer reference;
    EqBand shelf;
    shelf.ftype = FT_LOWSHELF;
    // A Q missing from a preset becomes 0.77, not the 0.707 that a new form gives its bands.
    shelf.q = 0.77f;
    // Gain, frequency and order are left at the values of a new EqBand, so the comparison below
    // also covers the other keys the preset lacks.
    reference.SetBand(4, shelf);
    for (int n = 0; n < 9; ++n) {
        EXPECT_EQ(f.player.equalizer().bands()[n].q, 0.77f) << n;
        EXPECT_EQ(f.player.equalizer().bands()[n].ftype, FT_LOWSHELF) << n;
    }
    EXPECT_EQ(f.player.equalizer().coefficients()[4].num, reference.coefficients()[4].num);
    EXPECT_EQ(f.Edit3->text(), QStringLiteral("0.77"));
}

TEST_F(Presets, AUserBandTakesTheCoefficientsOfTheMainSection) {
    // EQ4_XI1=0.9 is a decoy: for a USER band the call takes all six coefficients from [EQ4], so
    // 0.25 has to win. [EQ4] itself has no type; that comes from the preset alone.
    WriteSettings("[EQ4]\nXI0=1\nXI1=0.25\nXI2=0\nYI0=0.75\nYI1=0.5\nYI2=0\n"
                  "[preset4]\nEQ4_ftype=11\nEQ4_XI1=0.9\n");
    TForm1& f = Start();
    f.Button37->click(); // call 4
    EXPECT_EQ(f.player.equalizer().bands()[3].ftype, FT_USER);
    const BandCoefficients& c = f.player.equalizer().coefficients()[3];
    EXPECT_EQ(c.den, (std::array<float, 3>{1, 0.25f, 0}));
    EXPECT_EQ(c.num, (std::array<float, 3>{0.75f, 0.5f, 0}));
    // The grid follows the call too, showing 0.25 with its sign turned.
    EXPECT_EQ(f.StringGrid1->Cell(4, 1), QStringLiteral("-0.250000000"));
}

} // namespace
} // namespace korvel
