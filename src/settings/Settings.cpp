#include "settings/Settings.h"

#include <cctype>

namespace korvel {

namespace {

const char* const kXiKeys[3] = {"XI0", "XI1", "XI2"};
const char* const kYiKeys[3] = {"YI0", "YI1", "YI2"};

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

std::string BandSection(int band) {
    return "EQ" + std::to_string(band + 1);
}

Settings ReadSettings(const IniFile& ini) {
    Settings s;
    const Settings defaults;
    s.gain_adj = ini.ReadInteger("GAIN", "gain_adj", defaults.gain_adj);
    for (int n = 0; n < 9; ++n) {
        s.bands[n].dB = ini.ReadInteger(BandSection(n), "dB", 0);
    }
    s.mix[0] = ini.ReadFloat("TESTFLOW", "MIX1", 0.0);
    s.mix[1] = ini.ReadFloat("TESTFLOW", "MIX2", 0.0);
    s.testFlow = ini.ReadBool("TESTFLOW", "CHECKED", defaults.testFlow);
    s.phaseDraw = ini.ReadBool("TESTFLOW", "PHASEDRAW", defaults.phaseDraw);
    s.scaleUp = ini.ReadBool("TESTFLOW", "SCALEUP", defaults.scaleUp);
    s.lowShelfQ = ini.ReadBool("TESTFLOW", "LOWSHELFQ", defaults.lowShelfQ);
    s.hpfBoost = ini.ReadBool("TESTFLOW", "HPFBOOST", defaults.hpfBoost);
    const BandSettings band;
    for (int n = 0; n < 9; ++n) {
        BandSettings& b = s.bands[n];
        const std::string section = BandSection(n);
        b.gain = ini.ReadFloat(section, "gain", band.gain);
        b.frequency = ini.ReadFloat(section, "frequecny", band.frequency);
        b.q = ini.ReadFloat(section, "q", band.q);
        b.ftype = ini.ReadInteger(section, "ftype", band.ftype);
        b.order = ini.ReadInteger(section, "order", band.order);
        ReadUserCoefficients(ini, n, b.den, b.num);
    }
    s.inputFormat = ini.ReadString("XMODE", "input_format", defaults.inputFormat);
    s.adress1 = ini.ReadString("URL", "adress1", defaults.adress1);
    s.adress2 = ini.ReadString("URL", "adress2", defaults.adress2);
    return s;
}

void ReadUserCoefficients(const IniFile& ini, int band, std::array<double, 3>& den,
                          std::array<double, 3>& num) {
    const std::string section = BandSection(band);
    for (int i = 0; i < 3; ++i) {
        den[i] = ini.ReadFloat(section, kXiKeys[i], 0.0);
    }
    for (int i = 0; i < 3; ++i) {
        num[i] = ini.ReadFloat(section, kYiKeys[i], 0.0);
    }
}

bool WriteSettings(IniFile& ini, const Settings& values, const SettingsBoxes& boxes) {
    IniFile::Batch batch(ini);
    bool ok = ini.WriteInteger("GAIN", "gain_adj", values.gain_adj);
    for (int n = 0; n < 9; ++n) {
        ok &= ini.WriteInteger(BandSection(n), "dB", boxes.level(n));
    }
    for (int n = 0; n < 9; ++n) {
        const BandSettings& b = values.bands[n];
        const std::string section = BandSection(n);
        ok &= ini.WriteFloat(section, "gain", b.gain);
        ok &= ini.WriteFloat(section, "frequecny", b.frequency);
        ok &= ini.WriteFloat(section, "q", b.q);
        ok &= ini.WriteInteger(section, "ftype", b.ftype);
        ok &= ini.WriteInteger(section, "order", b.order);
    }
    const double mix1 = boxes.mix(0);
    const double mix2 = boxes.mix(1);
    ok &= ini.WriteFloat("TESTFLOW", "MIX1", mix1);
    ok &= ini.WriteFloat("TESTFLOW", "MIX2", mix2);
    ok &= ini.WriteBool("TESTFLOW", "CHECKED", values.testFlow);
    ok &= ini.WriteBool("TESTFLOW", "PHASEDRAW", values.phaseDraw);
    ok &= ini.WriteBool("TESTFLOW", "SCALEUP", values.scaleUp);
    ok &= ini.WriteBool("TESTFLOW", "LOWSHELFQ", values.lowShelfQ);
    ok &= ini.WriteBool("TESTFLOW", "HPFBOOST", values.hpfBoost);
    for (int n = 0; n < 9; ++n) {
        const BandSettings& b = values.bands[n];
        const std::string section = BandSection(n);
        for (int i = 0; i < 3; ++i) {
            ok &= ini.WriteFloat(section, kXiKeys[i], b.den[i]);
        }
        for (int i = 0; i < 3; ++i) {
            ok &= ini.WriteFloat(section, kYiKeys[i], b.num[i]);
        }
    }
    if (!values.inputFormat.empty()) {
        ok &= ini.WriteString("XMODE", "input_format", values.inputFormat);
    }
    ok &= ini.WriteString("URL", "adress1", values.adress1);
    ok &= ini.WriteString("URL", "adress2", values.adress2);
    return batch.Commit() && ok;
}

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
