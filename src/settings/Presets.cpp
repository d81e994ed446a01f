/*
 * Stores one equalizer preset in a single INI section and reads it back. All nine bands share that
 * section, so BandKey puts the band's name in front of each key. Writing gathers every key in one
 * batch, while reading fills a fresh Preset and falls back key by key.
 */
#include "settings/Presets.h"

#include "settings/SettingsKeys.h"

namespace korvel {

namespace {

// Band 0 with "gain" gives "EQ1_gain", because BandSection counts from 1.
std::string BandKey(int band, const char* name) {
    return keys::BandSection(band) + "_" + name;
}

} // namespace

bool WritePreset(IniFile& ini, const std::string& section, const Preset& values,
                 const LevelBoxes& boxes) {
    IniFile::Batch batch(ini);
    bool ok = ini.WriteInteger(section, keys::kPresetGainAdj, values.gain_adj);
    ok &= ini.WriteString(section, keys::kMemo, values.memo);
    for (int n = 0; n < 9; ++n) {
        // Each level is converted just before its write: if level(4) throws, EQ1_dB to EQ4_dB
        // still reach the file when the batch unwinds, and nothing later does.
        ok &= ini.WriteInteger(section, BandKey(n, keys::kLevel), boxes.level(n));
    }
    for (int n = 0; n < 9; ++n) {
        const EqBand& b = values.bands[n];
        ok &= ini.WriteFloat(section, BandKey(n, keys::kGain), b.gain);
        ok &= ini.WriteFloat(section, BandKey(n, keys::kFrequency), b.frequency);
        ok &= ini.WriteFloat(section, BandKey(n, keys::kQ), b.q);
        ok &= ini.WriteInteger(section, BandKey(n, keys::kType), b.ftype);
        ok &= ini.WriteInteger(section, BandKey(n, keys::kOrder), b.order);
    }
    // MIX1 is already in the batch when mix(1) is converted, so a throw there keeps the new MIX1.
    ok &= ini.WriteFloat(section, keys::kMix1, boxes.mix(0));
    ok &= ini.WriteFloat(section, keys::kMix2, boxes.mix(1));
    ok &= ini.WriteBool(section, keys::kTestFlow, values.testFlow);
    ok &= ini.WriteBool(section, keys::kPhaseDraw, values.phaseDraw);
    // Commit stands first so that it runs even when ok is false.
    return batch.Commit() && ok;
}

std::optional<Preset> ReadPreset(const IniFile& ini, const std::string& section) {
    // Without this check a missing section would come back as a preset made of defaults.
    if (!ini.SectionExists(section)) {
        return std::nullopt;
    }
    Preset p;
    const EqBand band;
    constexpr double kMissingQ = 0.77;
    p.gain_adj = ini.ReadInteger(section, keys::kPresetGainAdj, 0);
    p.memo = ini.ReadString(section, keys::kMemo, "");
    for (int n = 0; n < 9; ++n) {
        p.bands[n].level = ini.ReadInteger(section, BandKey(n, keys::kLevel), band.level);
    }
    p.mix[0] = ini.ReadFloat(section, keys::kMix1, 0.0);
    p.mix[1] = ini.ReadFloat(section, keys::kMix2, 0.0);
    p.testFlow = ini.ReadBool(section, keys::kTestFlow, false);
    p.phaseDraw = ini.ReadBool(section, keys::kPhaseDraw, false);
    for (int n = 0; n < 9; ++n) {
        EqBand& b = p.bands[n];
        b.gain = float(ini.ReadFloat(section, BandKey(n, keys::kGain), band.gain));
        b.frequency = float(ini.ReadFloat(section, BandKey(n, keys::kFrequency), band.frequency));
        b.q = float(ini.ReadFloat(section, BandKey(n, keys::kQ), kMissingQ));
        b.ftype = ini.ReadInteger(section, BandKey(n, keys::kType), band.ftype);
        b.order = ini.ReadInteger(section, BandKey(n, keys::kOrder), band.order);
    }
    return p;
}

} // namespace korvel
