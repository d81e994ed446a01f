// What the settings file and an M3U list save reads back the same. The input is an existing
// settings file (up to the first NUL byte), then the bytes the saved values are made of: the
// main settings or one preset are written over the existing file and read back from disk, and a
// playlist is written and read back.
#include "WorkFolder.h"
#include "playlist/M3u.h"
#include "settings/IniFile.h"
#include "settings/Presets.h"
#include "settings/Settings.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace korvel;

// Values taken from the input bytes; zeros once they run out.
class Values {
public:
    Values(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
    int Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v = v << 8 | Byte();
        }
        return static_cast<int>(v);
    }
    bool Bool() { return Byte() & 1; }
    // Finite reals only: the boxes hold numbers.
    double Real() {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            bits = bits << 8 | Byte();
        }
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        return std::isfinite(v) ? v : double(static_cast<int64_t>(bits) % 100000) / 64;
    }
    // A band's values are single precision.
    float Float() {
        const float v = static_cast<float>(Real());
        return std::isfinite(v) ? v : 0.0f;
    }
    // A text a box or a file name can give that the format can carry: no line break, and no
    // blanks around it (the file does not keep those).
    std::string Text() {
        std::string text;
        for (size_t n = Byte() % 48; n > 0; --n) {
            const char c = static_cast<char>(Byte());
            if (c != '\n' && c != '\r' && c != '\0') {
                text += c;
            }
        }
        const size_t first = text.find_first_not_of(" \t");
        const size_t last = text.find_last_not_of(" \t");
        return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

void Check(bool same) {
    if (!same) {
        __builtin_trap();
    }
}

// A real reads back as the text it was saved as.
bool SameReal(double read, double written) {
    return IniFile::FormatFloat(read) == IniFile::FormatFloat(written);
}

void SettingsRoundTrip(const std::filesystem::path& path, Values& v) {
    Settings s;
    s.gain_adj = v.Int();
    for (int n = 0; n < 9; ++n) {
        EqBand& b = s.bands[n];
        b.gain = v.Float();
        b.frequency = v.Float();
        b.q = v.Float();
        b.ftype = v.Int();
        b.order = v.Int();
        for (int i = 0; i < 3; ++i) {
            s.user[n].den[i] = v.Real();
            s.user[n].num[i] = v.Real();
        }
    }
    s.testFlow = v.Bool();
    s.phaseDraw = v.Bool();
    s.scaleUp = v.Bool();
    s.lowShelfQ = v.Bool();
    s.hpfBoost = v.Bool();
    s.inputFormat = v.Text();
    s.adress1 = v.Text();
    s.adress2 = v.Text();
    std::array<int, 9> levels;
    for (int& l : levels) {
        l = v.Int();
    }
    const std::array<double, 2> mix = {v.Real(), v.Real()};

    IniFile existing(path);
    const std::string previousFormat = ReadSettings(existing).inputFormat;
    if (!WriteSettings(existing, s,
                       {[&](int n) { return levels[n]; }, [&](int m) { return mix[m]; }})) {
        return;
    }
    const Settings r = ReadSettings(IniFile(path));
    Check(r.gain_adj == s.gain_adj);
    for (int n = 0; n < 9; ++n) {
        const EqBand& a = r.bands[n];
        const EqBand& b = s.bands[n];
        Check(a.level == levels[n]);
        Check(a.gain == b.gain && a.frequency == b.frequency && a.q == b.q);
        Check(a.ftype == b.ftype && a.order == b.order);
        for (int i = 0; i < 3; ++i) {
            Check(SameReal(r.user[n].den[i], s.user[n].den[i]) &&
                  SameReal(r.user[n].num[i], s.user[n].num[i]));
        }
    }
    Check(SameReal(r.mix[0], mix[0]) && SameReal(r.mix[1], mix[1]));
    Check(r.testFlow == s.testFlow && r.phaseDraw == s.phaseDraw && r.scaleUp == s.scaleUp &&
          r.lowShelfQ == s.lowShelfQ && r.hpfBoost == s.hpfBoost);
    Check(r.inputFormat == (s.inputFormat.empty() ? previousFormat : s.inputFormat));
    Check(r.adress1 == s.adress1 && r.adress2 == s.adress2);
}

void PresetRoundTrip(const std::filesystem::path& path, Values& v) {
    const std::string section = "preset" + std::to_string(1 + v.Byte() % 5);
    Preset p;
    p.gain_adj = v.Int();
    p.memo = v.Text();
    for (EqBand& b : p.bands) {
        b.gain = v.Float();
        b.frequency = v.Float();
        b.q = v.Float();
        b.ftype = v.Int();
        b.order = v.Int();
    }
    p.testFlow = v.Bool();
    p.phaseDraw = v.Bool();
    std::array<int, 9> levels;
    for (int& l : levels) {
        l = v.Int();
    }
    const std::array<double, 2> mix = {v.Real(), v.Real()};
    IniFile ini(path);
    if (!WritePreset(ini, section, p,
                     {[&](int n) { return levels[n]; }, [&](int m) { return mix[m]; }})) {
        return;
    }
    const std::optional<Preset> r = ReadPreset(IniFile(path), section);
    Check(r.has_value());
    Check(r->gain_adj == p.gain_adj && r->memo == p.memo);
    for (int n = 0; n < 9; ++n) {
        const EqBand& a = r->bands[n];
        const EqBand& b = p.bands[n];
        Check(a.level == levels[n]);
        Check(a.gain == b.gain && a.frequency == b.frequency && a.q == b.q);
        Check(a.ftype == b.ftype && a.order == b.order);
    }
    Check(SameReal(r->mix[0], mix[0]) && SameReal(r->mix[1], mix[1]));
    Check(r->testFlow == p.testFlow && r->phaseDraw == p.phaseDraw);
}

// The grid holds absolute files of a known kind (from the dialogs or a list) and stream
// addresses.
void PlaylistRoundTrip(Values& v) {
    std::vector<PlaylistItem> items;
    std::vector<std::string> paths;
    for (size_t n = v.Byte() % 8; n > 0; --n) {
        const uint8_t pick = v.Byte();
        std::string path = v.Text();
        if (pick % 4 == 0) {
            path = (pick & 0x80 ? "https://" : "http://") + path;
        } else {
            static const char* const kExtensions[] = {".wav", ".mp3", ".WMA"};
            path = "/" + path + kExtensions[pick % 3];
        }
        const bool stream =
            path.find("http://") != std::string::npos || path.find("https://") != std::string::npos;
        const std::string kind = stream ? "url" : EntryKind(path);
        if (kind.empty()) {
            continue;
        }
        items.push_back({path, kind});
        paths.push_back(path);
    }
    const M3uEntries read = ReadM3u(WriteM3u(paths), "/lists/saved.m3u");
    Check(read.skipped == 0 && read.items.size() == items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        Check(read.items[i].path == items[i].path && read.items[i].kind == items[i].kind);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::WorkFolder work;
    static const std::filesystem::path path = work.File("korvel.INI");
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t existing = nul ? size_t(nul - data) : size;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(existing));
    Values values(data + existing, size - existing);
    // The main settings or a preset, each about a hundred keys: one of them per input.
    if (values.Bool()) {
        SettingsRoundTrip(path, values);
    } else {
        PresetRoundTrip(path, values);
    }
    PlaylistRoundTrip(values);
    return 0;
}
