#include "settings/Presets.h"

namespace korvel {

namespace {

std::string BandKey(int band, const char* name) {
    return "EQ" + std::to_string(band + 1) + "_" + name;
}

} // namespace

bool WritePreset(IniFile& ini, const std::string& section, const Preset& values,
                 const PresetBoxes& boxes) {
    IniFile::Batch batch(ini);
    bool ok = ini.WriteInteger(section, "GAIN_gain_adj", values.gain_adj);
    ok &= ini.WriteString(section, "MEMO", values.memo);
    for (int n = 0; n < 9; ++n) {
        ok &= ini.WriteInteger(section, BandKey(n, "dB"), boxes.level(n));
    }
    for (int n = 0; n < 9; ++n) {
        const PresetBand& b = values.bands[n];
        ok &= ini.WriteFloat(section, BandKey(n, "gain"), b.gain);
        ok &= ini.WriteFloat(section, BandKey(n, "frequecny"), b.frequency);
        ok &= ini.WriteFloat(section, BandKey(n, "q"), b.q);
        ok &= ini.WriteInteger(section, BandKey(n, "ftype"), b.ftype);
        ok &= ini.WriteInteger(section, BandKey(n, "order"), b.order);
    }
    ok &= ini.WriteFloat(section, "MIX1", boxes.mix(0));
    ok &= ini.WriteFloat(section, "MIX2", boxes.mix(1));
    ok &= ini.WriteBool(section, "CHECKED", values.testFlow);
    ok &= ini.WriteBool(section, "PHASEDRAW", values.phaseDraw);
    return batch.Commit() && ok;
}

std::optional<Preset> ReadPreset(const IniFile& ini, const std::string& section) {
    if (!ini.SectionExists(section)) {
        return std::nullopt;
    }
    Preset p;
    const PresetBand band;
    p.gain_adj = ini.ReadInteger(section, "GAIN_gain_adj", 0);
    p.memo = ini.ReadString(section, "MEMO", "");
    for (int n = 0; n < 9; ++n) {
        p.bands[n].dB = ini.ReadInteger(section, BandKey(n, "dB"), band.dB);
    }
    p.mix[0] = ini.ReadFloat(section, "MIX1", 0.0);
    p.mix[1] = ini.ReadFloat(section, "MIX2", 0.0);
    p.testFlow = ini.ReadBool(section, "CHECKED", false);
    p.phaseDraw = ini.ReadBool(section, "PHASEDRAW", false);
    for (int n = 0; n < 9; ++n) {
        PresetBand& b = p.bands[n];
        b.gain = ini.ReadFloat(section, BandKey(n, "gain"), band.gain);
        b.frequency = ini.ReadFloat(section, BandKey(n, "frequecny"), band.frequency);
        b.q = ini.ReadFloat(section, BandKey(n, "q"), band.q);
        b.ftype = ini.ReadInteger(section, BandKey(n, "ftype"), band.ftype);
        b.order = ini.ReadInteger(section, BandKey(n, "order"), band.order);
    }
    return p;
}

} // namespace korvel
