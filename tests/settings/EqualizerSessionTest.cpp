/*
 * Applies settings and presets from INI files to an EqualizerSession and checks the equalizer
 * behind it. The session's view callbacks and its log function write into one event list, so a
 * test can compare the order of screen updates and log lines together. ApplySettings and
 * ApplyPreset load the values, and ApplyShownLevels then applies the levels and mix values that
 * were only shown.
 */
#include "settings/EqualizerSession.h"

#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace korvel {
namespace {

class EqualizerSessionTest : public ::testing::Test {
protected:
    // The callbacks are set before each test body, so updates made by the first load are recorded
    // as well.
    void SetUp() override {
        session.view.showVolume = [this](int v) {
            events.push_back("volume " + std::to_string(v));
        };
        session.view.showOrder = [this](int o) { events.push_back("order " + std::to_string(o)); };
        session.view.showBand = [this](const BandEditor& e) {
            events.push_back("band " + e.gain + " " + e.frequency + " " + e.q);
        };
    }
    void WriteFile(const std::string& content) const {
        // The temporary stream is closed at the end of this statement, so the content is complete
        // before IniFile opens the path.
        std::ofstream(path_, std::ios::binary) << content;
    }
    // The design of band 0..8 from its parameters as they stand, by an equalizer of its own.
    BandCoefficients Designed(const EqBand& band, int index) const {
        // A fresh equalizer has no earlier design to carry over, so its coefficients depend on the
        // given band alone.
        Equalizer reference;
        reference.SetBand(index, band);
        return reference.coefficients()[index];
    }

    const test::TempDir temp_;
    const std::filesystem::path path_ = temp_.path() / "korvel.INI";
    std::vector<std::string> events;
    Equalizer equalizer;
    // Declared after the equalizer and the event list because it refers to both: members are built
    // in this order and destroyed in reverse.
    EqualizerSession session{equalizer,
                             [this](const std::string& line) { events.push_back(line); }};
};

TEST_F(EqualizerSessionTest, TheLoadRoundsTheFirstBandThroughTheEditorBeforeTheDesigns) {
    // Both bands have the same gain, frequency and q, so a difference after the load comes from
    // the editor's rounding of the first one.
    WriteFile("[GAIN]\ngain_adj=-3\n"
              "[EQ1]\ndB=4\ngain=2.345678\nfrequecny=1234.56\nq=0.7071\nftype=5\norder=1\n"
              "[EQ2]\ndB=-2\ngain=2.345678\nfrequecny=1234.56\nq=0.7071\nftype=5\norder=2\n"
              "[TESTFLOW]\nMIX1=0.5\nMIX2=-0.25\nCHECKED=1\n");
    const Settings s = session.ApplySettings(IniFile(path_));
    EXPECT_EQ(s.bands[0].level, 4);

    const EqBands& bands = equalizer.bands();
    EXPECT_EQ(bands[0].gain, 2.35f);
    EXPECT_EQ(bands[0].frequency, 1235.0f);
    EXPECT_EQ(bands[0].q, 0.71f);
    EXPECT_EQ(bands[1].gain, float(2.345678)) << "only the band in the editor is rounded";
    EXPECT_EQ(bands[1].frequency, float(1234.56));
    // Band 0 must match a design from its rounded values, such as 1235 and not 1234.56. Designing
    // before the rounding would leave coefficients that do not belong to the stored parameters.
    for (int b : {0, 1}) {
        EXPECT_EQ(equalizer.coefficients()[b].num, Designed(bands[b], b).num) << b;
        EXPECT_EQ(equalizer.coefficients()[b].den, Designed(bands[b], b).den) << b;
    }
    EXPECT_EQ(equalizer.chain().volume(), -3);
    EXPECT_EQ(bands[0].level, 4);
    EXPECT_EQ(equalizer.chain().mixFactor(1), MixFactorFromLevel(-2));
    EXPECT_TRUE(session.testFlow);

    std::vector<std::string> expected = {"volume -3", "order 1", "band 2.35 1235 0.71"};
    // The log lines of the bands follow the view updates, numbered from 1 although the bands are
    // indexed from 0.
    for (int n = 1; n <= kBandCount; ++n) {
        expected.push_back("EQ no." + std::to_string(n));
    }
    EXPECT_EQ(events, expected);

    events.clear();
    // The two mix values from the file are logged and reach the chain with this call.
    session.ApplyShownLevels();
    EXPECT_EQ(events, (std::vector<std::string>{"f_keisuu2[0]= 0.5", "f_keisuu2[1]= -0.25"}));
    EXPECT_EQ(equalizer.chain().mix(), (std::array<float, 2>{0.5f, -0.25f}));
}

TEST_F(EqualizerSessionTest, APresetRoundsTheSelectedBandAndLeavesTheLevelsToTheLevelCommand) {
    WriteFile("[preset2]\nGAIN_gain_adj=2\nEQ3_dB=5\nEQ3_gain=-1.005\nEQ3_frequecny=99.6\n"
              "EQ3_q=2\nEQ3_ftype=4\nEQ3_order=2\nEQ1_gain=3.333\nEQ1_ftype=5\n");
    // The selection counts from 0, so it is EQ3 of the file that passes through the editor: 99.6
    // becomes 100, while EQ1 keeps 3.333.
    session.editor.selected = 2;
    ASSERT_TRUE(session.ApplyPreset(IniFile(path_), "preset2"));
    // A reference, so the check after ApplyShownLevels sees the new level without fetching the
    // bands again.
    const EqBands& bands = equalizer.bands();
    EXPECT_EQ(bands[2].frequency, 100.0f);
    EXPECT_EQ(bands[0].gain, float(3.333));
    EXPECT_EQ(bands[2].level, 0) << "the level boxes are read by the level command";
    EXPECT_EQ(equalizer.chain().mixFactor(2), 0.0f);
    EXPECT_EQ(events.front(), "volume 2");
    // Compares only the start of the event. A preset updates the band before the order, the
    // reverse of the sequence at the load.
    EXPECT_EQ(events.at(1).rfind("band ", 0), 0u);
    EXPECT_EQ(events.at(2), "order 2");

    session.ApplyShownLevels();
    EXPECT_EQ(bands[2].level, 5);
    EXPECT_EQ(equalizer.chain().mixFactor(2), MixFactorFromLevel(5));
}

TEST_F(EqualizerSessionTest, AMissingPresetChangesNothing) {
    WriteFile("[preset1]\nGAIN_gain_adj=2\n");
    // Set on the equalizer directly, which records no event. The file holds a volume of 2 under
    // another preset, so -7 must survive and the list stay empty.
    equalizer.SetVolume(-7);
    EXPECT_FALSE(session.ApplyPreset(IniFile(path_), "preset4"));
    EXPECT_EQ(equalizer.chain().volume(), -7);
    EXPECT_TRUE(events.empty());
}

} // namespace
} // namespace korvel
