/*
 * Checks that a preset, one named section of the settings file, survives a store and a read.
 * WritePreset takes gains, frequencies and the like from the Preset but asks the LevelBoxes
 * callbacks for the levels and mix values, and ReadPreset returns an empty optional when the
 * section is absent. The callbacks may throw, and the keys written before that point stay in the
 * file.
 */
#include "settings/Presets.h"

#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

namespace korvel {
namespace {

// The folder is declared before the path built from it, since members are initialised in that
// order.
class PresetsTest : public ::testing::Test {
protected:
    void WriteFile(const std::string& content) const {
        std::ofstream(path_, std::ios::binary) << content;
    }
    const test::TempDir temp_;
    const std::filesystem::path path_ = temp_.path() / "korvel.INI";
};

TEST_F(PresetsTest, StoredPresetReadsBackBesideTheOthers) {
    WriteFile("[GAIN]\ngain_adj=-1\n[preset1]\nMEMO=old\n");
    Preset p;
    p.gain_adj = -6;
    p.memo = "ロック";
    for (int n = 0; n < 9; ++n) {
        // These numbers are exact in single precision, so the later comparisons can demand
        // equality. The last band gets frequency 58, whose text is checked below. The level stays
        // 0 here because the stored one comes from the boxes.
        p.bands[n] = {1.5f * n, 50.0f + n, 0.25f + n, n + 1, 1 + n % 2, 0};
    }
    p.testFlow = true;
    p.phaseDraw = false;
    const LevelBoxes boxes{[](int band) { return 10 - band; },
                           [](int i) { return i == 0 ? 0.1 : -1.0; }};
    {
        // The inner scope ends the writer, and a second IniFile then reads, so the results come
        // from the disk and not from the writer's memory.
        IniFile ini(path_);
        ASSERT_TRUE(WritePreset(ini, "preset3", p, boxes));
    }
    const IniFile ini(path_);
    const std::optional<Preset> got = ReadPreset(ini, "preset3");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->gain_adj, -6);
    EXPECT_EQ(got->memo, "ロック");
    for (int n = 0; n < 9; ++n) {
        // 10 for the first band down to 2 for the last: the answer of the box callback, not the 0
        // held in the Preset.
        EXPECT_EQ(got->bands[n].level, 10 - n);
        EXPECT_EQ(got->bands[n].gain, p.bands[n].gain);
        EXPECT_EQ(got->bands[n].frequency, p.bands[n].frequency);
        EXPECT_EQ(got->bands[n].q, p.bands[n].q);
        EXPECT_EQ(got->bands[n].ftype, p.bands[n].ftype);
        EXPECT_EQ(got->bands[n].order, p.bands[n].order);
    }
    EXPECT_EQ(got->mix, (std::array<double, 2>{0.1, -1.0}));
    EXPECT_TRUE(got->testFlow);
    EXPECT_FALSE(got->phaseDraw);
    EXPECT_EQ(ini.ReadString("preset3", "EQ9_frequecny", ""), "58");
    EXPECT_EQ(ini.ReadString("preset3", "CHECKED", ""), "1");
    EXPECT_EQ(ini.ReadString("preset1", "MEMO", ""), "old");
    EXPECT_EQ(ini.ReadInteger("GAIN", "gain_adj", 0), -1);
    // A preset holds no user coefficients and none of the other switches.
    EXPECT_FALSE(ini.ValueExists("preset3", "EQ1_XI0"));
    EXPECT_FALSE(ini.ValueExists("preset3", "SCALEUP"));
}

TEST_F(PresetsTest, MissingSectionAndMissingKeys) {
    WriteFile("[Preset4]\nEQ2_dB=3\nEQ2_gain=6\n");
    const IniFile ini(path_);
    EXPECT_FALSE(ReadPreset(ini, "preset5"));
    const std::optional<Preset> p = ReadPreset(ini, "preset4");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bands[1].level, 3);
    EXPECT_EQ(p->bands[1].gain, 6.0f);
    // Includes the second band: its section has only the level and gain keys, so the fields
    // checked here are defaults for it too.
    for (const EqBand& b : p->bands) {
        EXPECT_EQ(b.q, 0.77f); // not the 0.707 of the main settings
        EXPECT_EQ(b.frequency, 1000.0f);
        EXPECT_EQ(b.order, 2);
        EXPECT_EQ(b.ftype, 0);
    }
    EXPECT_EQ(p->gain_adj, 0);
    EXPECT_EQ(p->memo, "");
    EXPECT_FALSE(p->testFlow);
}

TEST_F(PresetsTest, AMixBoxThatDoesNotConvertStopsTheStoreThere) {
    const LevelBoxes boxes{[](int) { return 2; },
                           [](int) -> double {
                               throw std::invalid_argument(
                                   "'a' is not a valid floating point value");
                           }};
    IniFile ini(path_);
    EXPECT_THROW(WritePreset(ini, "preset1", Preset{}, boxes), std::invalid_argument);
    const IniFile after(path_);
    // The nine bands are written first, then the mix, then the switches. The throw comes while
    // MIX1 is fetched, so the last band is complete while MIX1 and CHECKED are absent.
    EXPECT_EQ(after.ReadInteger("preset1", "EQ9_dB", 0), 2);
    EXPECT_TRUE(after.ValueExists("preset1", "EQ9_order"));
    EXPECT_FALSE(after.ValueExists("preset1", "MIX1"));
    EXPECT_FALSE(after.ValueExists("preset1", "CHECKED"));
}

} // namespace
} // namespace korvel
