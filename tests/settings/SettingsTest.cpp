/*
 * Covers the main settings as a whole: ReadSettings, WriteSettings, the start settings, the user
 * coefficients of one band and the filter index for an input format. Saves take levels and mix
 * values from LevelBoxes callbacks and the rest from the Settings object, and go into a file that
 * may already hold keys of others. The tests check defaults for missing or malformed values, the
 * exact key names on disk, and the order of writing, which shows when a callback throws halfway.
 */
#include "settings/Settings.h"

#include "settings/SettingsKeys.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <string>

namespace korvel {
namespace {

// A new object, and with it a new folder, serves each test; until WriteFile is called there is no
// settings file, which the test of the defaults relies on.
class SettingsTest : public ::testing::Test {
protected:
    void WriteFile(const std::string& content) const {
        std::ofstream(path_, std::ios::binary) << content;
    }
    std::string FileContent() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    const test::TempDir temp_;
    const std::filesystem::path path_ = temp_.path() / "korvel.INI";
};

// Boxes holding fixed numbers.
LevelBoxes Boxes(std::array<int, 9> levels, std::array<double, 2> mix) {
    // The arrays are captured by value, so the returned callbacks stay valid after the parameters
    // are gone.
    return {[levels](int band) { return levels[band]; }, [mix](int i) { return mix[i]; }};
}

// The five switches are the opposite of their defaults, so a switch that was not stored would
// show. The numbers are exact in binary and come back equal. Level and mix are left out, as a save
// takes them from the boxes.
Settings Sample() {
    Settings s;
    s.gain_adj = -4;
    for (int n = 0; n < 9; ++n) {
        EqBand& b = s.bands[n];
        b.gain = -3.5f + n;
        b.frequency = 100.0f * (n + 1);
        b.q = 0.5f + 0.125f * n;
        b.ftype = n + 2;
        b.order = 1 + n % 2;
        s.user[n].den = {1.0, 0.25 * n, -0.125};
        s.user[n].num = {0.5, -0.75, 0.0625 * n};
    }
    s.testFlow = true;
    s.phaseDraw = true;
    s.scaleUp = true;
    s.lowShelfQ = false;
    s.hpfBoost = false;
    s.inputFormat = "mp3";
    s.adress1 = "http://a.example:8000/";
    s.adress2 = "http://b.example:80/stream/1013";
    return s;
}

TEST_F(SettingsTest, MissingFileGivesTheDefaults) {
    const Settings s = ReadSettings(IniFile(path_));
    EXPECT_EQ(s.gain_adj, 0);
    for (int n = 0; n < 9; ++n) {
        const EqBand& b = s.bands[n];
        EXPECT_EQ(b.level, 0);
        EXPECT_EQ(b.gain, 0.0f);
        EXPECT_EQ(b.frequency, 1000.0f);
        // The main settings default to 0.707, unlike presets, whose default is 0.77.
        EXPECT_EQ(b.q, 0.707f);
        EXPECT_EQ(b.ftype, 0);
        EXPECT_EQ(b.order, 2);
        EXPECT_EQ(s.user[n].den, (std::array<double, 3>{0, 0, 0}));
        EXPECT_EQ(s.user[n].num, (std::array<double, 3>{0, 0, 0}));
    }
    EXPECT_EQ(s.mix, (std::array<double, 2>{0, 0}));
    EXPECT_FALSE(s.testFlow);
    EXPECT_FALSE(s.phaseDraw);
    EXPECT_FALSE(s.scaleUp);
    EXPECT_TRUE(s.lowShelfQ);
    EXPECT_TRUE(s.hpfBoost);
    EXPECT_EQ(s.inputFormat, "wav");
    // The built-in stream addresses: a server on port 8000 at "/", another at "/stream/1013".
    EXPECT_TRUE(s.adress1.starts_with("http://"));
    EXPECT_TRUE(s.adress1.ends_with(":8000/"));
    EXPECT_TRUE(s.adress2.starts_with("http://"));
    EXPECT_TRUE(s.adress2.ends_with(":80/stream/1013"));
    EXPECT_NE(s.adress1.substr(7, s.adress1.find(':', 7) - 7),
              s.adress2.substr(7, s.adress2.find(':', 7) - 7));
}

TEST_F(SettingsTest, RoundTripKeepsForeignKeysAndPresetSections) {
    // [EQ3] is a section the save writes into itself, so its foreign key must survive among new
    // ones, while the other sections must be left as they are.
    WriteFile("[AUDIO]\ndevice=capture:/tmp/x.wav\n"
              "[preset2]\nMEMO=jazz\nEQ1_dB=4\n"
              "[EQ3]\nmine=kept\n"
              "[OUTPUT]\nfolder=/music/out\n");
    const Settings saved = Sample();
    {
        IniFile ini(path_);
        ASSERT_TRUE(WriteSettings(ini, saved, Boxes({1, -2, 3, -4, 5, -6, 7, -8, 20}, {0.5, -2})));
    }
    const IniFile ini(path_);
    const Settings s = ReadSettings(ini);
    EXPECT_EQ(s.gain_adj, -4);
    // The same numbers as given to the boxes above. The Sample object holds no levels, so a match
    // proves that the callbacks were asked.
    const int levels[9] = {1, -2, 3, -4, 5, -6, 7, -8, 20};
    for (int n = 0; n < 9; ++n) {
        const EqBand& want = saved.bands[n];
        const EqBand& got = s.bands[n];
        EXPECT_EQ(got.level, levels[n]) << n;
        EXPECT_EQ(got.gain, want.gain) << n;
        EXPECT_EQ(got.frequency, want.frequency) << n;
        EXPECT_EQ(got.q, want.q) << n;
        EXPECT_EQ(got.ftype, want.ftype) << n;
        EXPECT_EQ(got.order, want.order) << n;
        EXPECT_EQ(s.user[n].den, saved.user[n].den) << n;
        EXPECT_EQ(s.user[n].num, saved.user[n].num) << n;
    }
    EXPECT_EQ(s.mix, (std::array<double, 2>{0.5, -2}));
    EXPECT_TRUE(s.testFlow);
    EXPECT_TRUE(s.phaseDraw);
    EXPECT_TRUE(s.scaleUp);
    EXPECT_FALSE(s.lowShelfQ);
    EXPECT_FALSE(s.hpfBoost);
    EXPECT_EQ(s.inputFormat, "mp3");
    EXPECT_EQ(s.adress1, saved.adress1);
    EXPECT_EQ(s.adress2, saved.adress2);

    EXPECT_EQ(ini.ReadString("AUDIO", "device", ""), "capture:/tmp/x.wav");
    EXPECT_EQ(ini.ReadString("OUTPUT", "folder", ""), "/music/out");
    EXPECT_EQ(ini.ReadString("preset2", "MEMO", ""), "jazz");
    EXPECT_EQ(ini.ReadInteger("preset2", "EQ1_dB", 0), 4);
    EXPECT_EQ(ini.ReadString("EQ3", "mine", ""), "kept");
    // The exact key spellings and the switch texts.
    const std::string file = FileContent();
    // The break at the end makes a value match in full: frequecny=100 is the first band and would
    // otherwise also match 1000. XI1=0.25 is the second band, where 0.25 is multiplied by 1.
    for (const char* line : {"frequecny=100\n", "CHECKED=1\n", "LOWSHELFQ=0\n", "gain_adj=-4\n",
                             "XI1=0.25\n", "YI0=0.5\n", "MIX2=-2\n", "input_format=mp3\n"}) {
        EXPECT_NE(file.find(line), std::string::npos) << line;
    }
}

TEST_F(SettingsTest, StartSettingsKeepTheDefaultsOfMissingKeys) {
    // sleepFade is the one switch that defaults to true. The first file turns it off with fade=0;
    // the second leaves it out and must get true again.
    const StartSettings defaults{"alsa:default", false, "/home/me", true, {}, false, false, false};
    WriteFile("[AUDIO]\ndevice=null\n[SLEEP]\nfade=0\n[RADIO]\nca_file=/etc/korvel/"
              "cas.pem\nreconnect=1\nsave_raw=1\n");
    const StartSettings s = ReadStartSettings(IniFile(path_), defaults);
    EXPECT_EQ(s.device, "null");
    EXPECT_EQ(s.caFile, "/etc/korvel/cas.pem");
    EXPECT_TRUE(s.reconnect);
    EXPECT_TRUE(s.saveRaw);
    EXPECT_FALSE(s.streamTitles);
    EXPECT_FALSE(s.paced);
    EXPECT_EQ(s.folder, "/home/me");
    EXPECT_FALSE(s.sleepFade);

    // Truncates the first content, so nothing of it can supply the keys missing from this one.
    WriteFile("[AUDIO]\npaced=1\n[OUTPUT]\nfolder=/music/out\n");
    const StartSettings t = ReadStartSettings(IniFile(path_), defaults);
    EXPECT_EQ(t.device, "alsa:default");
    EXPECT_TRUE(t.paced);
    EXPECT_EQ(t.folder, "/music/out");
    EXPECT_TRUE(t.sleepFade);
    EXPECT_EQ(t.caFile, "");
    EXPECT_FALSE(t.reconnect);
    EXPECT_FALSE(t.saveRaw);
}

TEST_F(SettingsTest, SinglePrecisionValuesAreWrittenWithFifteenDigits) {
    Settings s;
    s.bands[0].q = 0.707f;
    IniFile ini(path_);
    // Empty braces give nine zero levels and two zero mix values, which do not matter here.
    WriteSettings(ini, s, Boxes({}, {}));
    EXPECT_EQ(ini.ReadString("EQ1", "q", ""), "0.707000017166138");
    EXPECT_EQ(ini.ReadString("EQ1", "frequecny", ""), "1000");
    EXPECT_EQ(ReadSettings(ini).bands[0].q, 0.707f);
}

TEST_F(SettingsTest, MalformedValuesGiveTheirDefaults) {
    // Each refused text fails for its own type: 1e3 is a number but not an integer, 1,5 has a
    // comma for a point, and a lone minus has no digits. None of them spoils the keys next to it,
    // such as MIX1 or PHASEDRAW.
    WriteFile("[GAIN]\ngain_adj=loud\n"
              "[eq1]\nDB=0x10\nGAIN=2.5.1\nFREQUECNY=\nQ=abc\nFTYPE=1e3\nORDER=two\nXI0=1,5\n"
              "[TESTFLOW]\nMIX1=0.5\nMIX2=-\nCHECKED=2\nPHASEDRAW=1\nLOWSHELFQ=no\nHPFBOOST=0\n");
    const Settings s = ReadSettings(IniFile(path_));
    EXPECT_EQ(s.gain_adj, 0);
    const EqBand& b = s.bands[0];
    EXPECT_EQ(b.level, 16); // hexadecimal, names in any case
    EXPECT_EQ(b.gain, 0.0f);
    EXPECT_EQ(b.frequency, 1000.0f);
    EXPECT_EQ(b.q, 0.707f);
    EXPECT_EQ(b.ftype, 0);
    EXPECT_EQ(b.order, 2);
    EXPECT_EQ(s.user[0].den[0], 0.0);
    EXPECT_EQ(s.mix[0], 0.5);
    EXPECT_EQ(s.mix[1], 0.0);
    // 2 is a well-formed integer, so it means off; it does not fall back to the default.
    EXPECT_FALSE(s.testFlow); // a switch is on only for exactly 1
    EXPECT_TRUE(s.phaseDraw);
    EXPECT_TRUE(s.lowShelfQ); // malformed: the default
    EXPECT_FALSE(s.hpfBoost);
}

TEST_F(SettingsTest, ABoxThatDoesNotConvertStopsTheSaveAtItsKey) {
    WriteFile("[EQ4]\ndB=9\n");
    Settings s;
    s.gain_adj = -2;
    LevelBoxes boxes = Boxes({1, 2, 3, 0, 0, 0, 0, 0, 0}, {0, 0});
    // Replaces the level callback only. Band index 3 is section EQ4, so three levels are delivered
    // before the throw.
    boxes.level = [](int band) {
        if (band == 3) {
            throw std::invalid_argument("'x' is not a valid integer value");
        }
        return band + 1;
    };
    IniFile ini(path_);
    EXPECT_THROW(WriteSettings(ini, s, boxes), std::invalid_argument);
    const IniFile after(path_);
    // Traces the order of a save: the overall gain first, then the levels of the bands one after
    // the other, and only then their other keys. So EQ1 has its dB but no gain yet, and EQ4 keeps
    // the old 9.
    EXPECT_EQ(after.ReadInteger("GAIN", "gain_adj", 0), -2);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(after.ReadInteger(keys::BandSection(n), "dB", 0), n + 1);
    }
    EXPECT_EQ(after.ReadInteger("EQ4", "dB", 0), 9);
    EXPECT_FALSE(after.ValueExists("EQ5", "dB"));
    EXPECT_FALSE(after.ValueExists("EQ1", "gain"));
    EXPECT_FALSE(after.SectionExists("TESTFLOW"));
}

TEST_F(SettingsTest, AStreamKeepsTheKindOfTheLastFile) {
    WriteFile("[XMODE]\ninput_format=wma\n");
    Settings s;
    // An empty format is not written, so the wma already in the file remains.
    s.inputFormat.clear();
    IniFile ini(path_);
    WriteSettings(ini, s, Boxes({}, {}));
    EXPECT_EQ(ReadSettings(IniFile(path_)).inputFormat, "wma");
}

TEST(SettingsFilterIndex, ByInputFormatInAnyCase) {
    const struct {
        const char* format;
        // The whole text has to match, not a prefix: wmav and mp fall to 1, as do the empty string
        // and unknown formats.
        int index;
    } cases[] = {{"wav", 1}, {"mp3", 2}, {"MP3", 2}, {"wma", 3},  {"WMA", 3},
                 {"Wma", 3}, {"", 1},    {"ogg", 1}, {"wmav", 1}, {"mp", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(FilterIndexForInputFormat(c.format), c.index) << c.format;
    }
}

TEST_F(SettingsTest, UserCoefficientsOfOneBand) {
    WriteFile("[EQ2]\nXI0=1\nXI1=0.5\nXI2=-0.25\nYI0=2\nYI2=0.125\n");
    // The index counts from 0, so 1 reads [EQ2]. XI keys fill den and YI keys fill num, by their
    // digit; the absent YI1 leaves 0 in the middle without shifting YI2.
    const UserCoefficients c = ReadUserCoefficients(IniFile(path_), 1);
    EXPECT_EQ(c.den, (std::array<double, 3>{1, 0.5, -0.25}));
    EXPECT_EQ(c.num, (std::array<double, 3>{2, 0, 0.125}));
}

} // namespace
} // namespace korvel
