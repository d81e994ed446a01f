// Changes made in the window while a 1 kHz sine plays to the paced capture device: each is heard
// within 100 ms and fades in without a click.
#include "app/Marlevo.h"
#include "engine/DeviceChain.h"
#include "support/CaptureFile.h"
#include "support/ChainReference.h"
#include "support/EventLoop.h"
#include "support/WavBytes.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

namespace korvel {
namespace {

using test::CaptureData;
using test::RunUntil;

// Plays a sine through the window into a capture file, changes one setting halfway, and compares
// the capture with two computed references: the old chain left unchanged, and the old chain
// switched to the new set-up in one step. The first byte that differs from the unchanged reference
// dates the change. The sine's predictor error then measures how abrupt it is, and the peaks of
// both references bound its loudness. The chain and switches must be copied before playback and
// again after the change, since both references are built from those copies.
constexpr int kRate = 44100;
// Phase advance per frame, 2π · 1000 / 44100 ≈ 0.1425 rad.
constexpr double kOmega = 2 * std::numbers::pi * 1000.0 / kRate;

// Interleaved 16-bit stereo, the same value in both channels, 4 bytes a frame. The amplitude must
// stay within the int16_t range.
std::vector<uint8_t> Sine(int frames, double amplitude) {
    std::vector<uint8_t> pcm(size_t(frames) * 4);
    for (int n = 0; n < frames; ++n) {
        // Going through uint16_t lets the bytes be split off without a sign: -2 becomes 0xFFFE and
        // is stored as FE, FF.
        const auto v = uint16_t(int16_t(std::lrint(amplitude * std::sin(kOmega * n))));
        for (int c = 0; c < 2; ++c) {
            pcm[size_t(n) * 4 + size_t(c) * 2] = uint8_t(v);
            pcm[size_t(n) * 4 + size_t(c) * 2 + 1] = uint8_t(v >> 8);
        }
    }
    return pcm;
}

// Reading the left channel is enough, as both channels carry the same sine. The low byte comes
// first, and the shift binds tighter than the OR.
int16_t Left(const std::vector<uint8_t>& pcm, int frame) {
    return int16_t(uint16_t(pcm[size_t(frame) * 4] | pcm[size_t(frame) * 4 + 1] << 8));
}

// The sine's own second-order predictor: zero for a steady sine, a step shows in full.
double Residual(const std::vector<uint8_t>& pcm, int n) {
    // Uses sin(ω(n+1)) = 2·cos(ω)·sin(ωn) - sin(ω(n-1)), with 2·cos(ω) ≈ 1.98 here. This holds at
    // any amplitude and phase, so a linear filter's settled output also gives about zero. A jump
    // of height h adds h at its first frame and about -0.98h at the next. It needs n >= 2.
    return Left(pcm, n) - 2 * std::cos(kOmega) * Left(pcm, n - 1) + Left(pcm, n - 2);
}

// Covers from up to but not including to; the start is raised to 2 because the predictor reads two
// earlier frames. An empty range gives 0.
double LargestResidual(const std::vector<uint8_t>& pcm, int from, int to) {
    double most = 0;
    for (int n = std::max(from, 2); n < to; ++n) {
        most = std::max(most, std::fabs(Residual(pcm, n)));
    }
    return most;
}

// Widening to int before abs keeps -32768 from overflowing.
int LargestMagnitude(const std::vector<uint8_t>& pcm, int from, int to) {
    int most = 0;
    for (int n = from; n < to; ++n) {
        most = std::max(most, std::abs(int(Left(pcm, n))));
    }
    return most;
}

// The chain as it runs up to `start` with `before`, and from there at once with `after` from
// the memories it reached: the change without a crossfade, whose peak holds the new set-up's
// own transient.
std::vector<uint8_t> SwitchedAt(const EqualizerChain& before, const TestFlowSwitches& beforeSw,
                                const ChainSetUp& after, const TestFlowSwitches& afterSw,
                                std::vector<uint8_t> pcm, int start) {
    // Both loops run whole quanta, so start must lie on a quantum boundary; otherwise the last run
    // before the cut and the first one after it would process the same bytes twice.
    const int quantum = ChainQuantumBytes(4, 2);
    // Pads with silence to the next block boundary, and by a full block when the size already
    // fits, so the result is longer than the input.
    pcm.resize((pcm.size() / kEqualizerBlockBytes + 1) * kEqualizerBlockBytes);
    EqualizerChain chain = before;
    // Works on a copy with cleared filter memories, so it starts as a fresh playback does and
    // leaves the caller's chain alone.
    chain.ResetEqualizerStates();
    const int cut = start * 4;
    for (int at = 0; at < cut; at += quantum) {
        chain.EqualizeRun(pcm.data() + at, quantum, 4, 2, beforeSw, quantum, nullptr);
    }
    EqualizerChain switched;
    switched.Continue(chain, after);
    for (size_t at = size_t(cut); at < pcm.size(); at += size_t(quantum)) {
        switched.EqualizeRun(pcm.data() + at, quantum, 4, 2, afterSw, quantum, nullptr);
    }
    return pcm;
}

class LiveEqualizer : public testing::Test {
public:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("korvel-live-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        capture = (dir / "capture.wav").string();
        song = (dir / "sine.wav").string();
        test::WavBytes w;
        w.Header(2, kRate, 16).Data(pcm);
        w.Save(song);
    }
    void TearDown() override {
        // The window goes before the folder that holds its capture and settings.
        form.reset();
        std::filesystem::remove_all(dir);
    }

    // Gives each case a new window and a settings file with just these two sections, so no band or
    // volume carries over from the case before. The old window is destroyed before its settings
    // file is replaced.
    void Start() {
        form.reset();
        std::filesystem::remove(dir / "korvel.INI");
        std::ofstream(dir / "korvel.INI") << "[AUDIO]\ndevice=capture:" << capture
                                          << "\npaced=1\n[OUTPUT]\nfolder=" << dir.string() << "\n";
        form = std::make_unique<TForm1>(nullptr, dir / "korvel.INI");
        form->messageBox = [](const QString&, const QString&) {};
        form->openSongDialog = [this] { return QString::fromStdString(song); };
        form->Button5->click();
    }

    // Band n designed as the type button makes it.
    void Band(int n, QPushButton* TForm1::*type, const char* frequency, const char* gain) {
        // All three boxes are filled before the click, so the type button's handler finds the
        // complete design.
        form->Edit13->setText(QString::number(n));
        form->Edit2->setText(QLatin1String(frequency));
        form->Edit1->setText(QLatin1String(gain));
        (form.get()->*type)->click();
    }
    // Bands count from 1 and the edits from 0: band 1 is levelEdits[0]. The text is set first,
    // then Button12 is clicked.
    void Level(int n, int level) {
        form->levelEdits[size_t(n - 1)]->setText(QString::number(level));
        form->Button12->click();
    }

    // 1.3 s is 57330 frames or 229320 bytes. A peak of 8000, about a quarter of full scale, leaves
    // headroom for boosts.
    const std::vector<uint8_t> pcm = Sine(kRate * 13 / 10, 8000.0);
    std::filesystem::path dir;
    std::string capture;
    std::string song;
    std::unique_ptr<TForm1> form;
};

TEST_F(LiveEqualizer, EveryChangeIsHeardWithin100msWithoutAClick) {
    using Step = std::function<void(LiveEqualizer&)>;
    struct Case {
        const char* name;
        Step before;
        Step change; // empty: nothing changes while it plays
    };
    const auto lowPass = [](LiveEqualizer& t) {
        t.Band(1, &TForm1::Button8, "2000", "0");
        t.Level(1, 6);
    };
    const auto peaking = [](LiveEqualizer& t) {
        t.Band(1, &TForm1::Button22, "1000", "6");
        t.Level(1, 1);
    };
    const std::vector<Case> cases = {
        {"unchanged", peaking, {}},
        {"band_level", lowPass, [](LiveEqualizer& t) { t.Level(1, 12); }},
        {"band_type", lowPass, [](LiveEqualizer& t) { t.Band(1, &TForm1::Button9, "2000", "0"); }},
        {"band_frequency", peaking,
         [](LiveEqualizer& t) { t.Band(1, &TForm1::Button22, "3000", "6"); }},
        {"band_on",
         [](LiveEqualizer& t) {
             // The band is designed beforehand at level 0, so raising the level is the sole change
             // during playback.
             t.Band(1, &TForm1::Button22, "1000", "6");
             t.Level(1, 0);
         },
         [](LiveEqualizer& t) { t.Level(1, 1); }},
        {"volume", peaking, [](LiveEqualizer& t) { t.form->Edit6->setText("-6"); }},
        {"test_flow", lowPass, [](LiveEqualizer& t) { t.form->CheckBox6->click(); }},
        {"preset_call",
         [](LiveEqualizer& t) {
             t.Band(1, &TForm1::Button22, "1000", "-9");
             t.Level(1, 1);
             t.form->Button27->click(); // stored as memory 1
             // Moves the level away from the stored one, so that calling the memory has something
             // to change.
             t.Level(1, 0);
         },
         [](LiveEqualizer& t) { t.form->Button24->click(); }},
        {"reset",
         [](LiveEqualizer& t) {
             t.Band(1, &TForm1::Button22, "1000", "6");
             t.Level(1, 1);
             t.form->Edit6->setText("-3");
         },
         [](LiveEqualizer& t) { t.form->Button4->click(); }},
    };
    const int settle = kRate / 10; // the start's own transient
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        c.before(*this);
        // A copy by value: the change made during playback must not reach the reference chain.
        const EqualizerChain before = form->player.equalizer().chain();
        const TestFlowSwitches beforeSw = form->player.Switches().chain;
        const auto clean = test::ChainReference(before, pcm, beforeSw);

        form->Button6->click();
        // The position is in microseconds, so this waits for 0.5 s, or frame 22050. The filters
        // have settled by then and about 0.8 s of sine remains for the change.
        ASSERT_TRUE(RunUntil([&] { return form->player.Position() >= 500000; }));
        const int pressedAt = int(form->player.Position() * kRate / 1000000);
        if (c.change) {
            c.change(*this);
        }
        // A slow build's redraws take a while: the bound holds from the handler's return.
        const int ranAt = int(form->player.Position() * kRate / 1000000);
        // Read after the handler has returned, so it holds the new set-up that the switched
        // reference needs.
        const ChainSetUp after = form->player.equalizer().chain().setUp();
        const TestFlowSwitches afterSw = form->player.Switches().chain;
        // The capture is read once playback has ended, when the whole song has gone through the
        // device.
        ASSERT_TRUE(RunUntil([&] { return !form->player.engine().State().Active(); }));

        const auto heard = CaptureData(capture);
        ASSERT_EQ(heard.size(), pcm.size());
        const auto differs = std::mismatch(heard.begin(), heard.end(), clean.begin());
        if (!c.change) {
            EXPECT_EQ(differs.first, heard.end()) << "an unchanged set-up plays as the chain does";
            continue;
        }
        ASSERT_NE(differs.first, heard.end()) << "the change was never heard";
        // Byte offset to frame, rounding down: byte 88203 lies in frame 22050.
        const int first = int(differs.first - heard.begin()) / 4;
        // Can be negative when the change is heard while the handler is still running; that passes
        // too, as the press is the lower limit.
        const double latencyMs = (first - ranAt) * 1000.0 / kRate;
        EXPECT_GE(first, pressedAt) << "heard before the handler ran";
        EXPECT_LE(latencyMs, 100.0);

        const int window = kRate / 20;
        // Even a steady sine leaves a little here because samples are whole numbers: rounding
        // errors of up to 0.5 can add up to about 0.5 · (1 + 1.98 + 1) ≈ 2. The change is judged
        // against this floor, measured after the start has settled.
        const double cleanStep = LargestResidual(clean, settle, first);
        const double changeStep = LargestResidual(heard, first - 2, first + window);
        const double ratio = changeStep / cleanStep;
        EXPECT_LE(ratio, 8.0) << "residual " << changeStep << " against " << cleanStep;

        // Without a crossfade the change lands where the device's period begins.
        const int periodFrames = int(DeviceChain::PeriodBytesFor(kRate, 4, 2) / 4);
        // Integer division rounds down to a period start: with a period of 1000 frames, frame
        // 22345 would give 22000.
        const int start = first / periodFrames * periodFrames;
        const auto switched = SwitchedAt(before, beforeSw, after, afterSw, pcm, start);
        // A fade mixes the old and new outputs with weights that sum to one, so it should not peak
        // above the louder of them; the extra 1 below allows for rounding.
        const int bound = std::max(LargestMagnitude(clean, start, start + window),
                                   LargestMagnitude(switched, start, start + window));
        EXPECT_LE(LargestMagnitude(heard, start, start + window), bound + 1);
        // Checks the measure itself: the same change made without a fade must exceed the limit of
        // 8, or passing that limit would prove nothing.
        const double instantStep = LargestResidual(switched, start - 2, start + window);
        EXPECT_GT(instantStep, 8.0 * cleanStep) << "switched at once, the change would click";
        std::cout << c.name << ": first changed sample " << (first - pressedAt) * 1000.0 / kRate
                  << " ms after the press, " << latencyMs
                  << " ms after the handler returned; largest residual " << changeStep << " (clean "
                  << cleanStep << ", ratio " << ratio << "; switched at once " << instantStep
                  << ")\n";
    }
}

} // namespace
} // namespace korvel
