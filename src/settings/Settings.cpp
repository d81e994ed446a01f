/*
 * Carries the main settings between korvel.INI and a Settings value, and reads the start-up
 * options separately. Reading asks for each key with its own fallback, so one bad value does not
 * disturb the others. Writing goes through a single batch in a fixed order, which decides what is
 * saved if a level or mix conversion throws halfway. Both directions number the bands 0 to 8 and
 * let BandSection turn that into a section name.
 */
#include "settings/Settings.h"

#include "settings/SettingsKeys.h"

#include <cctype>

namespace korvel {

namespace {

// Walks both texts together and matches only if both end at the same place: "mp34" against "mp3"
// stops at index 3 with one character left over, so it differs. The unsigned char casts are needed
// because tolower is undefined for negative values other than EOF.
bool SameText(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

} // namespace

// The fallback of each key is the caller's value, so an INI without these sections returns a copy
// of `defaults`.
StartSettings ReadStartSettings(const IniFile& ini, const StartSettings& defaults) {
    StartSettings s;
    s.device = ini.ReadString(keys::kAudioSection, keys::kDevice, defaults.device);
    s.paced = ini.ReadBool(keys::kAudioSection, keys::kPaced, defaults.paced);
    s.folder = ini.ReadString(keys::kOutputSection, keys::kFolder, defaults.folder);
    s.sleepFade = ini.ReadBool(keys::kSleepSection, keys::kFade, defaults.sleepFade);
    s.caFile = ini.ReadString(keys::kRadioSection, keys::kCaFile, defaults.caFile);
    s.streamTitles = ini.ReadBool(keys::kRadioSection, keys::kStreamTitles, defaults.streamTitles);
    s.reconnect = ini.ReadBool(keys::kRadioSection, keys::kReconnect, defaults.reconnect);
    s.saveRaw = ini.ReadBool(keys::kRadioSection, keys::kSaveRaw, defaults.saveRaw);
    return s;
}

Settings ReadSettings(const IniFile& ini) {
    Settings s;
    const Settings defaults;
    s.gain_adj = ini.ReadInteger(keys::kGainSection, keys::kGainAdj, defaults.gain_adj);
    for (int n = 0; n < 9; ++n) {
        // A missing level is 0 here, whereas ReadPreset falls back to the level of a new band.
        s.bands[n].level = ini.ReadInteger(keys::BandSection(n), keys::kLevel, 0);
    }
    s.mix[0] = ini.ReadFloat(keys::kTestFlowSection, keys::kMix1, 0.0);
    s.mix[1] = ini.ReadFloat(keys::kTestFlowSection, keys::kMix2, 0.0);
    s.testFlow = ini.ReadBool(keys::kTestFlowSection, keys::kTestFlow, defaults.testFlow);
    s.phaseDraw = ini.ReadBool(keys::kTestFlowSection, keys::kPhaseDraw, defaults.phaseDraw);
    s.scaleUp = ini.ReadBool(keys::kTestFlowSection, keys::kScaleUp, defaults.scaleUp);
    s.lowShelfQ = ini.ReadBool(keys::kTestFlowSection, keys::kLowShelfQ, defaults.lowShelfQ);
    s.hpfBoost = ini.ReadBool(keys::kTestFlowSection, keys::kHpfBoost, defaults.hpfBoost);
    // Missing values are those of a new band (Q 0.707).
    const EqBand band;
    for (int n = 0; n < 9; ++n) {
        EqBand& b = s.bands[n];
        const std::string section = keys::BandSection(n);
        b.gain = float(ini.ReadFloat(section, keys::kGain, band.gain));
        b.frequency = float(ini.ReadFloat(section, keys::kFrequency, band.frequency));
        b.q = float(ini.ReadFloat(section, keys::kQ, band.q));
        b.ftype = ini.ReadInteger(section, keys::kType, band.ftype);
        b.order = ini.ReadInteger(section, keys::kOrder, band.order);
        // The coefficients are read for every band, whatever its ftype.
        s.user[n] = ReadUserCoefficients(ini, n);
    }
    s.inputFormat = ini.ReadString(keys::kModeSection, keys::kInputFormat, defaults.inputFormat);
    s.adress1 = ini.ReadString(keys::kUrlSection, keys::kAdress1, defaults.adress1);
    s.adress2 = ini.ReadString(keys::kUrlSection, keys::kAdress2, defaults.adress2);
    return s;
}

// Each of the six keys falls back to 0.0 separately, so a band that never stored coefficients
// gives all zeros, and a partly stored one mixes stored numbers with zeros.
UserCoefficients ReadUserCoefficients(const IniFile& ini, int band) {
    UserCoefficients c;
    const std::string section = keys::BandSection(band);
    for (int i = 0; i < 3; ++i) {
        c.den[i] = ini.ReadFloat(section, keys::kDenKeys[i], 0.0);
    }
    for (int i = 0; i < 3; ++i) {
        c.num[i] = ini.ReadFloat(section, keys::kNumKeys[i], 0.0);
    }
    return c;
}

bool WriteSettings(IniFile& ini, const Settings& values, const LevelBoxes& boxes) {
    // Declared before the first write so that its destructor also covers an exception from
    // `boxes`: the keys written up to then go to the file in one save.
    IniFile::Batch batch(ini);
    // Results are joined with &=, which does not short-circuit, so a failed write never keeps the
    // later keys from being written.
    bool ok = ini.WriteInteger(keys::kGainSection, keys::kGainAdj, values.gain_adj);
    for (int n = 0; n < 9; ++n) {
        // All levels come before the other band values. If level(2) throws, the volume and the
        // levels of EQ1 and EQ2 are saved, and no gain, frequency or Q is.
        ok &= ini.WriteInteger(keys::BandSection(n), keys::kLevel, boxes.level(n));
    }
    for (int n = 0; n < 9; ++n) {
        const EqBand& b = values.bands[n];
        const std::string section = keys::BandSection(n);
        ok &= ini.WriteFloat(section, keys::kGain, b.gain);
        ok &= ini.WriteFloat(section, keys::kFrequency, b.frequency);
        ok &= ini.WriteFloat(section, keys::kQ, b.q);
        ok &= ini.WriteInteger(section, keys::kType, b.ftype);
        ok &= ini.WriteInteger(section, keys::kOrder, b.order);
    }
    // Both mix values are converted before either is written, so a throw from mix(1) leaves MIX1
    // and MIX2 both as they were. The switches, coefficients and addresses below are then not
    // written either.
    const double mix1 = boxes.mix(0);
    const double mix2 = boxes.mix(1);
    ok &= ini.WriteFloat(keys::kTestFlowSection, keys::kMix1, mix1);
    ok &= ini.WriteFloat(keys::kTestFlowSection, keys::kMix2, mix2);
    ok &= ini.WriteBool(keys::kTestFlowSection, keys::kTestFlow, values.testFlow);
    ok &= ini.WriteBool(keys::kTestFlowSection, keys::kPhaseDraw, values.phaseDraw);
    ok &= ini.WriteBool(keys::kTestFlowSection, keys::kScaleUp, values.scaleUp);
    ok &= ini.WriteBool(keys::kTestFlowSection, keys::kLowShelfQ, values.lowShelfQ);
    ok &= ini.WriteBool(keys::kTestFlowSection, keys::kHpfBoost, values.hpfBoost);
    // Goes back to the band sections for the coefficients, so these follow the switches in the
    // write order.
    for (int n = 0; n < 9; ++n) {
        const UserCoefficients& c = values.user[n];
        const std::string section = keys::BandSection(n);
        for (int i = 0; i < 3; ++i) {
            ok &= ini.WriteFloat(section, keys::kDenKeys[i], c.den[i]);
        }
        for (int i = 0; i < 3; ++i) {
            ok &= ini.WriteFloat(section, keys::kNumKeys[i], c.num[i]);
        }
    }
    if (!values.inputFormat.empty()) {
        ok &= ini.WriteString(keys::kModeSection, keys::kInputFormat, values.inputFormat);
    }
    // Unlike the input format, an empty address is written and replaces the stored one.
    ok &= ini.WriteString(keys::kUrlSection, keys::kAdress1, values.adress1);
    ok &= ini.WriteString(keys::kUrlSection, keys::kAdress2, values.adress2);
    // Commit must be evaluated first: with the operands swapped, a false ok would skip it and
    // leave the save to the destructor, which reports nothing.
    return batch.Commit() && ok;
}

// Anything unrecognised, the empty text included, gives 1, so the result stays within 1 to 3.
int FilterIndexForInputFormat(const std::string& inputFormat) {
    if (SameText(inputFormat, "mp3")) {
        return 2;
    }
    if (SameText(inputFormat, "wma")) {
        return 3;
    }
    return 1;
}

} // namespace korvel
