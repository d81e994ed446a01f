// korvel-convert and the window's export give the same file for the same settings file.
#include "app/Marlevo.h"
#include "app/StringGrid.h"
#include "mp3/Mp3TestFiles.h"
#include "support/CaptureFile.h"
#include "support/WavBytes.h"

#include <QCheckBox>
#include <QPushButton>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Bands whose values the band editor rounds, a USER band, test-flow mix values and a volume.
constexpr const char* kSettings =
    "[GAIN]\ngain_adj=-2\n"
    "[EQ1]\ndB=3\ngain=3.14159\nfrequecny=123.456\nq=0.8123\n"
    "ftype=4\norder=2\n"
    "[EQ2]\ndB=2\nftype=11\nXI0=1\nXI1=0.5\nXI2=-0.25\n"
    "YI0=0.3\nYI1=0.2\nYI2=0.1\n"
    "[EQ3]\ndB=-5\ngain=0\nfrequecny=5000.7\nq=0.5\nftype=2\norder=1\n"
    "[EQ5]\ndB=1\ngain=-4.5\nfrequecny=2500\nq=2.2\nftype=5\n"
    "[TESTFLOW]\nMIX1=0.3333333333\nMIX2=0.1\n"
    "[preset2]\nGAIN_gain_adj=1\nEQ1_dB=4\nEQ1_gain=6.789\n"
    "EQ1_frequecny=777.7\nEQ1_ftype=1\nEQ1_order=1\n"
    "EQ2_dB=1\nEQ2_ftype=11\nEQ4_dB=-3\nEQ4_gain=5\n"
    "EQ4_frequecny=9000\nEQ4_q=3\nEQ4_ftype=6\n";

// Both ways of exporting read the one settings file in a folder of the test's own, and each
// returns the bytes of the file it wrote.
class ConvertMatchesWindow : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time apart.
        dir = fs::temp_directory_path() /
              ("korvel-match-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        ini = (dir / "korvel.INI").string();
        std::ofstream(ini) << kSettings;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The window's export of input, after calling a preset when asked.
    std::vector<uint8_t> Window(const std::string& input, int preset, bool lowpass = false) {
        // A new form for each export, so that a preset called in one does not carry over to the
        // next.
        TForm1 form(nullptr, ini);
        form.CheckBox2->setChecked(lowpass);
        form.messageBox = [](const QString&, const QString&) {};
        const std::string out = (dir / "window.wav").string();
        // The handlers stand in for the dialogs and must be set before the clicks: they name the
        // input and the output and answer each question with OK.
        form.openSongDialog = [&] { return QString::fromStdString(input); };
        form.saveExportDialog = [&](const QString&) { return QString::fromStdString(out); };
        form.askOkCancel = [](const QString&, const QString&) { return true; };
        form.Button5->click();
        // Only preset 2 has a button here. With any other value the settings stay as loaded.
        if (preset == 2) {
            form.Button25->click();
        }
        form.Button32->click();
        return test::ReadFile(out);
    }
    std::vector<uint8_t> Convert(const std::string& input, int preset, bool lowpass = false) {
        const std::string out = (dir / "convert.wav").string();
        // --force is needed because convert.wav is still there from the round before.
        std::string command = std::string(KORVEL_BINARY_DIR) +
                              "/tools/korvel-convert/korvel-convert --force --ini " + ini;
        if (lowpass) {
            command += " --lowpass";
        }
        if (preset != 0) {
            command += " --preset " + std::to_string(preset);
        }
        command += " '" + input + "' '" + out + "' 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return test::ReadFile(out);
    }
    std::string Sweep() {
        std::vector<uint8_t> pcm;
        for (int i = 0; i < 44100 * 8; ++i) {
            const double t = i / 44100.0;
            // The phase is (50 + 800t) * t, so the frequency, its derivative, is 50 + 1600t: it
            // climbs from 50 Hz to 12,850 Hz in eight seconds and passes the bands set at 123,
            // 2500, 5000 and 9000 Hz.
            const auto v = int16_t(9000 * std::sin(2 * M_PI * (50 + 800 * t) * t));
            for (int c = 0; c < 2; ++c) {
                // Both channels get the same sample, low byte first, as WAV stores it.
                pcm.push_back(uint8_t(v));
                pcm.push_back(uint8_t(uint16_t(v) >> 8));
            }
        }
        test::WavBytes w;
        w.Header(2, 44100, 16).Data(pcm);
        const std::string path = (dir / "sweep.wav").string();
        w.Save(path);
        return path;
    }

    fs::path dir;
    std::string ini;
};

TEST_F(ConvertMatchesWindow, WavAndMp3GiveByteIdenticalFiles) {
    test::Tone tone;
    tone.seconds = 5;
    const std::string mp3 = test::EncodeTone("match.mp3", tone, "-b 128");
    ASSERT_FALSE(mp3.empty());
    for (const std::string& input : {Sweep(), mp3}) {
        for (int preset : {0, 2}) {
            SCOPED_TRACE(input + " preset " + std::to_string(preset));
            const auto window = Window(input, preset);
            // Without this, two empty or nearly empty files would count as a match.
            ASSERT_GT(window.size(), 46u + 44100u);
            // Compared with == inside EXPECT_TRUE, so that a mismatch does not print the contents
            // of both files.
            EXPECT_TRUE(window == Convert(input, preset));
        }
    }
    // The low-pass as CheckBox2 switches it in the window.
    const auto filtered = Window(Sweep(), 0, true);
    EXPECT_TRUE(filtered == Convert(Sweep(), 0, true));
    // The same sweep without the low-pass must differ, or the match above would not show that the
    // switch has any effect.
    EXPECT_FALSE(filtered == Convert(Sweep(), 0, false));

    // The set-up is not the identity, so the comparison means something.
    const std::string sweep = Sweep();
    // Called for the file it leaves behind, whose sound is then compared with the input's.
    Window(sweep, 0);
    EXPECT_NE(test::CaptureData((dir / "window.wav").string()), test::CaptureData(sweep));
}

} // namespace
} // namespace korvel
