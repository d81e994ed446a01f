// The settings file over arbitrary bytes: read, taken into the equalizer as at start-up and at
// each preset call (designs, levels, the response), one block played through the chain, and an
// update of two keys in one save that keeps what it does not write.
#include "WorkFolder.h"
#include "settings/EqualizerSession.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// A loud two-tone block, the same for every input.
const std::vector<uint8_t>& TestBlock() {
    static const std::vector<uint8_t> block = [] {
        std::vector<uint8_t> b(korvel::kEqualizerBlockBytes);
        for (size_t i = 0; i < b.size() / 2; ++i) {
            const double t = double(i / 2) / 44100;
            const auto v = int16_t(20000 * std::sin(2 * M_PI * 440 * t) +
                                   9000 * std::sin(2 * M_PI * 9000 * t));
            b[2 * i] = uint8_t(v);
            b[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
        }
        return b;
    }();
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvel;
    static const fuzz::WorkFolder work;
    static const std::filesystem::path path = work.File("korvel.INI");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    IniFile ini(path);

    // Each input starts from a new equalizer's state, copied rather than constructed: a new
    // chain maps and zeroes its two block buffers, which cost more than a short input's load.
    static const Equalizer fresh;
    static Equalizer equalizer;
    equalizer = fresh;
    EqualizerSession session(equalizer);
    const Settings settings = session.ApplySettings(ini);
    session.ApplyShownLevels();
    for (int n = 1; n <= 5; ++n) {
        if (session.ApplyPreset(ini, keys::PresetSection(n))) {
            session.ApplyShownLevels();
        }
    }
    TestFlowSwitches switches;
    switches.testFlow = session.testFlow;
    // A block through the chain costs more than all the rest: every eighth input plays one.
    if (size % 8 == 0) {
        std::vector<uint8_t> block = TestBlock();
        equalizer.EqualizeBlock(block.data(), 4, 2, switches);
    }

    // Two keys in one save, as the window's saves go: the lock, the reread and the replace
    // once per input (each write saving on its own is IniFileTest's).
    {
        IniFile::Batch batch(ini);
        ini.WriteInteger("EQ1", "dB", settings.bands[0].level / 2);
        ini.WriteString("NEW", "key", "value");
    }
    const IniFile again(path);
    if (again.ReadString("NEW", "key", "") != "value" ||
        again.ReadInteger("EQ1", "dB", -1) != settings.bands[0].level / 2 ||
        again.ReadInteger(keys::kGainSection, keys::kGainAdj, 0) != settings.gain_adj) {
        __builtin_trap();
    }
    return 0;
}
