// The settings file and the presets as the window sees them: which boxes and bands the values
// come from and go to, and in which order the change handlers run.
#include "Conversion.h"
#include "Handler.h"
#include "Marlevo.h"
#include "RadioGroup.h"
#include "settings/Presets.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace korvel {

namespace {

QString RealText(double value) {
    return QString::fromStdString(FormatReal(value));
}

// The box's value; a text that does not convert throws naming the box.
template <typename Convert> auto BoxValue(const QLineEdit* box, Convert convert) {
    try {
        // Only ConversionError is caught and given the box's name; any other exception passes
        // through as it is.
        return convert(box->text());
    } catch (const ConversionError& e) {
        throw BoxConversionError(e, box->accessibleName());
    }
}

} // namespace

void TForm1::ConnectSession() {
    // Writing Edit6 emits textChanged when the text differs, so a volume shown by the session also
    // reaches MprisPlayer's VolumeChanged.
    player.session().view.showVolume = [this](int gain_adj) {
        Edit6->setText(QString::number(gain_adj));
    };
    // The order counts from 1 and the group's items from 0: order 2 selects item 1.
    player.session().view.showOrder = [this](int order) { RadioGroup1->SetItemIndex(order - 1); };
    player.session().view.showBand = [this](const BandEditor& editor) {
        Edit1->setText(QString::fromStdString(editor.gain));
        Edit2->setText(QString::fromStdString(editor.frequency));
        Edit3->setText(QString::fromStdString(editor.q));
    };
}

void TForm1::LoadSettings() {
    const IniFile ini(settingsFile);
    // The returned values fill the boxes below. The volume is not among them: Edit6 is written by
    // the showVolume callback set in ConnectSession.
    const Settings s = player.session().ApplySettings(ini);
    for (int n = 0; n < kBandCount; ++n) {
        // This only fills the boxes; StartUp calls ApplyLevels once LoadSettings has returned.
        levelEdits[n]->setText(QString::number(s.bands[n].level));
    }
    Edit18->setText(RealText(s.mix[0]));
    Edit19->setText(RealText(s.mix[1]));
    CheckBox6->setChecked(s.testFlow);
    CheckBox5->setChecked(s.phaseDraw);
    CheckBox7->setChecked(s.scaleUp);
    CheckBox8->setChecked(s.lowShelfQ);
    CheckBox4->setChecked(s.hpfBoost);
    openDialogFilterIndex = FilterIndexForInputFormat(s.inputFormat);
    adress1 = s.adress1;
    adress2 = s.adress2;
}

void TForm1::SaveSettings() {
    IniFile ini(settingsFile);
    Settings s;
    // Volume, bands and coefficients come from the equalizer and not from text boxes, so no
    // conversion can fail here.
    s.gain_adj = player.equalizer().chain().volume();
    s.bands = player.equalizer().bands();
    for (int n = 0; n < kBandCount; ++n) {
        const BandCoefficients& c = player.equalizer().coefficients()[n];
        for (int i = 0; i < 3; ++i) {
            s.user[n].den[i] = c.den[i];
            s.user[n].num[i] = c.num[i];
        }
    }
    s.testFlow = CheckBox6->isChecked();
    s.phaseDraw = CheckBox5->isChecked();
    s.scaleUp = CheckBox7->isChecked();
    s.lowShelfQ = CheckBox8->isChecked();
    s.hpfBoost = CheckBox4->isChecked();
    // LoadSettings turns this name back into the filter index, so the open dialog starts with the
    // kind that was loaded at the last save.
    s.inputFormat = InputFormatName(player.LoadedKind());
    s.adress1 = adress1;
    s.adress2 = adress2;

    // Saving takes the mix boxes' values over, as the level command would.
    const LevelBoxes boxes{[this](int band) { return BoxValue(levelEdits[band], StrToInt); },
                           [this](int mix) {
                               // SetMix takes both values, so the current pair is read first and
                               // one entry replaced. With a mix of 1 and 0.5, the text 0.25 for
                               // index 1 sets 1 and 0.25.
                               std::array<float, 2> values = player.equalizer().chain().mix();
                               values[mix] = static_cast<float>(
                                   BoxValue(mix == 0 ? Edit18 : Edit19, StrToFloat));
                               player.equalizer().SetMix(values);
                               // The value goes back through float, so the file gets what the
                               // equalizer was given: the text 0.1 is returned as about
                               // 0.1000000015.
                               return static_cast<double>(values[mix]);
                           }};
    if (!WriteSettings(ini, s, boxes)) {
        Log(QStringLiteral("error: could not write ") + QString::fromStdString(settingsFile));
    }
}

void TForm1::StorePreset(const std::string& section) {
    IniFile ini(settingsFile);
    Preset p;
    p.gain_adj = player.equalizer().chain().volume();
    p.memo = Edit14->text().toStdString();
    p.bands = player.equalizer().bands();
    p.testFlow = CheckBox6->isChecked();
    p.phaseDraw = CheckBox5->isChecked();
    // Unlike SaveSettings, storing a preset reads the mix boxes without passing them to the
    // equalizer, and a conversion error leaves without the box's name.
    const LevelBoxes boxes{
        [this](int band) { return StrToInt(levelEdits[band]->text()); },
        [this](int mix) { return StrToFloat((mix == 0 ? Edit18 : Edit19)->text()); }};
    if (!WritePreset(ini, section, p, boxes)) {
        Log(QStringLiteral("error: could not write ") + QString::fromStdString(settingsFile));
    }
}

void TForm1::ConnectPresetButtons() {
    // The two arrays run in parallel: the buttons at one index share a section. Button27 stores
    // and Button24 calls the section for number 1, Button40 and Button39 the one for number 5.
    QPushButton* const store[] = {Button27, Button28, Button29, Button38, Button40};
    QPushButton* const call[] = {Button24, Button25, Button26, Button37, Button39};
    for (int i = 0; i < 5; ++i) {
        const std::string section = keys::PresetSection(i + 1);
        // The section is captured by value, because the local string ends with its loop pass while
        // the handler runs at later clicks.
        ConnectHandler(store[i], &QPushButton::clicked, this,
                       [this, section] { StorePreset(section); });
        ConnectHandler(call[i], &QPushButton::clicked, this,
                       [this, section] { CallPreset(section); });
    }
}

bool TForm1::CallPreset(const std::string& section) {
    const IniFile ini(settingsFile);
    // The session gets the window's selected band before the preset is applied; ShowCalledSetUp
    // reads it back at its end to show that band's type.
    player.session().editor.selected = SelectedBand();
    const std::optional<Preset> preset = player.session().ApplyPreset(ini, section);
    // Without the section, the boxes and the grid keep what they show.
    if (!preset) {
        Log(QStringLiteral("error: there is no section in ini file"));
        return false;
    }
    ShowCalledSetUp(*preset);
    return true;
}

void TForm1::ShowCalledSetUp(const Preset& p) {
    Edit14->setText(QString::fromStdString(p.memo));
    for (int n = 0; n < kBandCount; ++n) {
        levelEdits[n]->setText(QString::number(p.bands[n].level));
    }
    Edit18->setText(RealText(p.mix[0]));
    Edit19->setText(RealText(p.mix[1]));
    CheckBox6->setChecked(p.testFlow);
    CheckBox5->setChecked(p.phaseDraw);

    // The grid and the levels follow only after the boxes are filled, the same order as in
    // StartUp, where LoadSettings fills them first.
    FillCoefficientGrid();
    ApplyLevels();
    ShowBandType(player.session().editor.selected);
}

} // namespace korvel
