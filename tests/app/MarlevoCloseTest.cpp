// Closing the window by 終了, by the window manager and by the sleep timer; the countdown, the
// fade of its last minute and the power-off request against a fake logind on a private bus.
#include "FakeLogind.h"
#include "FormFixture.h"
#include "platform/power/LogindPowerOff.h"
#include "settings/IniFile.h"
#include "support/CaptureFile.h"
#include "support/EventLoop.h"
#include "support/WavBytes.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace korvel {
namespace {

using test::RunUntil;

// Judges a close by its traces: the log, the recorded error boxes, the settings file read back,
// the engine's state and the calls the fake logind received. The fixture gives a test its own bus
// and power-off service; Open serves an answer and hands the service to the window, while tests
// built on StartAgain set the service themselves where they check power-off calls. Timer intervals
// are cut to milliseconds, and RunUntil runs the event loop until a condition holds. These texts
// are compared literally, so their spelling must match what the program logs.
const QString kStarts = QStringLiteral("-shudown timer starts...");
const QString kOff = QStringLiteral("タイマーはオフです");
const QString kOn = QStringLiteral("分後にシャットダウン");

class CloseWindow : public test::FormTest {
protected:
    // The base SetUp comes first because TearDown still runs after a skip and puts previousBox_
    // back; skipping before the recorder is installed would restore an empty error box.
    void SetUp() override {
        FormTest::SetUp();
        if (!logind.Ready()) {
            GTEST_SKIP() << logind.Reason();
        }
        power = std::make_unique<LogindPowerOff>(logind.Connect());
    }
    // The window gets a raw pointer to the service and does not own it. Tests that need the log
    // through TimerLines must start here, since that helper reads the window kept in form.
    TForm1& Open(const QString& answer = QStringLiteral("yes")) {
        logind.Serve(answer);
        TForm1& f = Start();
        f.powerOff = power.get();
        f.show();
        return f;
    }
    // Runs the sleep timer with a short minute until the window closes.
    bool RunTimer(TForm1& f, const QString& minutes, int minuteMs = 5) {
        // Set before the click, because Button16 starts the timer; the test relies on the start
        // keeping this interval.
        f.Timer2->setInterval(minuteMs);
        f.Edit15->setText(minutes);
        f.Button16->click();
        return RunUntil([&] { return !f.isVisible(); });
    }
    // Reads the window in form only. Tests that work on a StartAgain window filter that window's
    // log themselves.
    QStringList TimerLines() const {
        return form->LogEntries().filter(QStringLiteral("-shudown timer"));
    }

    test::FakeLogind logind;
    // Declared after logind, so it is destroyed before the bus it was connected through. The
    // windows that point to it are gone earlier still, in TearDown.
    std::unique_ptr<LogindPowerOff> power;
};

TEST_F(CloseWindow, APlayingFileStopsAndItsWavIsFinishedBeforeTheRelease) {
    const std::string capture = (dir / "capture.wav").string();
    WriteSettings("[AUDIO]\ndevice=capture:" + capture +
                  "\npaced=1\n[OUTPUT]\nfolder=" + dir.string() + "\n");
    test::WavBytes w;
    // Eight playback buffers of samples, long enough that the file is still playing when the
    // window is closed.
    w.Header(2, 44100, 16).Data(test::PatternBytes(PLAYBACK_BUFFER_SIZE * 8));
    const std::string song = (dir / "long.wav").string();
    w.Save(song);
    TForm1& f = Open();
    f.openSongDialog = [&] { return QString::fromStdString(song); };
    f.Button5->click();
    f.CheckBox3->setChecked(true);
    f.Button6->click();
    // Waits until four output blocks have been played. The right side turns their bytes into
    // microseconds: 44100 frames of 4 bytes make 176400 bytes a second. The int64_t at the front
    // keeps the product in 64 bits.
    ASSERT_TRUE(RunUntil([&] {
        return f.player.engine().Position() >
               int64_t(4) * OUTPUT_BLOCK_SIZE * 1000000 / (44100 * 4);
    }));
    ASSERT_TRUE(f.player.engine().State().Active());

    f.Button1->click();
    EXPECT_FALSE(f.isVisible());
    const QStringList log = f.LogEntries();
    // The trailing space belongs to the logged text; without it the exact search returns -1.
    const qsizetype stop = log.indexOf(QStringLiteral("STOP key was Clicked "));
    ASSERT_GE(stop, 0);
    // Searching from stop skips earlier lines, and a missing line gives -1, so this one comparison
    // checks both presence and order.
    EXPECT_GT(log.indexOf(QStringLiteral("StopPlayBackTest complete"), stop), stop);
    EXPECT_FALSE(f.player.engine().State().Active());
    EXPECT_FALSE(f.player.engine().State().fileOpen);
    EXPECT_TRUE(f.player.engine().IsShutDown());
    const std::string outtest = (dir / "outtest.wav").string();
    const size_t written = test::ReadFile(outtest).size();
    // The header takes 46 bytes, so a larger file holds samples. A file of 1046 bytes must then
    // yield exactly 1000 data bytes, which fails if the length in the header was left unfinished.
    EXPECT_GT(written, 46u);
    EXPECT_EQ(test::CaptureData(outtest).size(), written - 46) << "the header holds the length";
    // The settings written above have no URL section, so the key can only come from the window's
    // own save.
    EXPECT_TRUE(IniFile(settings).ValueExists("URL", "adress2"));
    EXPECT_TRUE(logind.PowerOffCalls().empty());
    EXPECT_FALSE(log.contains(QStringLiteral("+Give_Privilege")));
}

// After a save that failed at a bad box, the user corrects it and closes again by 終了 or the
// window manager, whichever way the first close came.
TEST_F(CloseWindow, TheCloseAfterAFailedSaveWorks) {
    const struct {
        bool firstByButton;
        bool againByButton;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstByButton << c.againByButton);
        boxes.clear();
        // Each round starts from the settings the previous round saved; the earlier windows stay
        // in others until TearDown.
        TForm1& f = StartAgain();
        f.show();
        f.Edit9->setText(QStringLiteral("x"));
        if (c.firstByButton) {
            f.Button1->click();
        } else {
            EXPECT_FALSE(f.close());
        }
        EXPECT_TRUE(f.isVisible());
        // Edit9 holds the level of band 4, hence EQ4 in the message and the EQ4 section read back
        // below.
        EXPECT_EQ(boxes,
                  QStringList{QStringLiteral("'x' is not a valid integer value.\nEQ4: the "
                                             "close is cancelled and the window stays open.")});
        EXPECT_FALSE(f.player.engine().IsShutDown()) << "nothing is released";

        f.Edit9->setText(QStringLiteral("-3"));
        if (c.againByButton) {
            f.Button1->click();
        } else {
            EXPECT_TRUE(f.close());
        }
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(boxes.size(), 1);
        EXPECT_EQ(IniFile(settings).ReadInteger("EQ4", "dB", 0), -3);
    }
}

// From 30, the first tick logs 29 and the 29th logs 1; the 30th finds 1 in the box, logs the start
// line and closes. The box therefore ends at 1, not 0.
TEST_F(CloseWindow, CountdownFromThirtyClosesAtTheTickAfterOneAndPowersOff) {
    TForm1& f = Open();
    f.Timer2->setInterval(5);
    f.Edit15->setText(QStringLiteral("30"));
    EXPECT_EQ(f.Label28->text(), kOff);
    f.Button16->click();
    EXPECT_EQ(f.Label28->text(), kOn);
    EXPECT_TRUE(f.Timer2->isActive());
    ASSERT_TRUE(RunUntil([&] { return !f.isVisible(); }));

    QStringList expected;
    for (int m = 29; m >= 1; --m) {
        expected << QStringLiteral("-shudown timer is %1").arg(m);
    }
    expected << kStarts;
    EXPECT_EQ(TimerLines(), expected);
    EXPECT_EQ(f.Edit15->text(), QStringLiteral("1"));
    EXPECT_TRUE(f.bShutdownRequested);
    const QStringList log = f.LogEntries();
    // The start line is known to be present from the check above, so a missing privilege line (-1)
    // fails here as well as a wrong order.
    EXPECT_GT(log.indexOf(QStringLiteral("+Give_Privilege")), log.indexOf(kStarts));
    EXPECT_EQ(log.last(), QStringLiteral("power-off requested"));
    EXPECT_EQ(logind.PowerOffCalls(), std::vector<bool>{false});
    EXPECT_FALSE(f.Timer2->isActive());
}

TEST_F(CloseWindow, ZeroOrOneMinuteClosesAtTheFirstTick) {
    for (const char* minutes : {"0", "1", " 1 "}) {
        SCOPED_TRACE(minutes);
        TForm1& f = StartAgain();
        f.show();
        form.reset(); // the log read below is this window's
        f.Timer2->setInterval(5);
        f.Edit15->setText(QString::fromLatin1(minutes));
        f.Button16->click();
        ASSERT_TRUE(RunUntil([&] { return !f.isVisible(); }));
        // A single line: neither 0 nor 1 is counted down first, and blanks around the number do
        // not matter.
        EXPECT_EQ(f.LogEntries().filter(QStringLiteral("-shudown timer")), QStringList{kStarts});
    }
}

TEST_F(CloseWindow, OffAndOnAgainContinuesFromTheBox) {
    TForm1& f = Open();
    f.Timer2->setInterval(20);
    f.Edit15->setText(QStringLiteral("8"));
    f.Button16->click();
    ASSERT_TRUE(RunUntil([&] { return TimerLines().size() >= 2; }));
    f.Button16->click();
    EXPECT_EQ(f.Label28->text(), kOff);
    EXPECT_FALSE(f.Timer2->isActive());
    EXPECT_FALSE(f.bSleepArmed);
    const int left = f.Edit15->text().toInt();
    const qsizetype lines = TimerLines().size();
    // The condition is never true, so this simply runs the event loop for 100 ms, time for five
    // ticks of 20 ms had the timer been left on.
    RunUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(TimerLines().size(), lines) << "no tick while off";
    EXPECT_EQ(f.Edit15->text().toInt(), left);

    f.Button16->click();
    ASSERT_TRUE(RunUntil([&] { return TimerLines().size() > lines; }));
    // The first line after the restart counts on from the box: with 6 left, it must say 5.
    EXPECT_EQ(TimerLines()[lines], QStringLiteral("-shudown timer is %1").arg(left - 1));
}

TEST_F(CloseWindow, ATextThatIsNotAMinuteCountStopsTheCountdownButNotTheTimer) {
    TForm1& f = Open();
    for (const char* text : {"abc", "-3", "2.5", ""}) {
        SCOPED_TRACE(text);
        f.Timer2->setInterval(5);
        f.Edit15->setText(QString::fromLatin1(text));
        // Button16 toggles, so only the first round presses it; a press in a later round would
        // switch the running timer off.
        if (!f.bSleepArmed) {
            f.Button16->click();
        }
        RunUntil([] { return false; }, std::chrono::milliseconds(60));
        EXPECT_TRUE(f.isVisible());
        EXPECT_TRUE(f.Timer2->isActive());
        EXPECT_EQ(f.Label28->text(), kOn);
        EXPECT_EQ(f.Edit15->text(), QString::fromLatin1(text));
        EXPECT_TRUE(TimerLines().isEmpty());
    }
    // No press of Button16 here: the next tick turns 2 into 1, and the one after it closes.
    f.Edit15->setText(QStringLiteral("2"));
    ASSERT_TRUE(RunUntil([&] { return !f.isVisible(); })) << "the timer was still running";
    EXPECT_EQ(TimerLines(), QStringList({QStringLiteral("-shudown timer is 1"), kStarts}));
}

// The tick's close fails at a bad box: the window and the timer stay, no power-off; the next
// tick closes, or 終了 does, and then the power-off is requested because the timer ran out.
TEST_F(CloseWindow, AFailedSaveAtTheTickKeepsTheTimerAndTheNextCloseRequestsThePowerOff) {
    for (const bool byButton : {false, true}) {
        SCOPED_TRACE(byButton);
        boxes.clear();
        logind.Serve(QStringLiteral("yes"));
        // Both rounds share the fixture's logind, so calls are counted from here.
        const size_t calls = logind.PowerOffCalls().size();
        TForm1& f = StartAgain();
        f.powerOff = power.get();
        f.show();
        f.Edit18->setText(QStringLiteral("y"));
        // With 60000 ms no tick comes by itself in the button round; the single tick is the direct
        // call of Timer2Timer below.
        f.Timer2->setInterval(byButton ? 60000 : 5);
        f.Edit15->setText(QStringLiteral("1"));
        f.Button16->click();
        if (byButton) {
            f.Timer2Timer();
        } else {
            ASSERT_TRUE(RunUntil([&] { return !boxes.isEmpty(); }));
        }
        EXPECT_TRUE(f.isVisible());
        EXPECT_TRUE(f.Timer2->isActive());
        // The request outlives the failed close, which is how a later close by the button still
        // leads to the power-off.
        EXPECT_TRUE(f.bShutdownRequested);
        EXPECT_EQ(logind.PowerOffCalls().size(), calls);
        EXPECT_FALSE(f.LogEntries().contains(QStringLiteral("+Give_Privilege")));

        f.Edit18->setText(QStringLiteral("0.5"));
        if (byButton) {
            f.Button1->click();
        } else {
            ASSERT_TRUE(RunUntil([&] { return !f.isVisible(); }));
        }
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(logind.PowerOffCalls().size(), calls + 1);
        EXPECT_EQ(IniFile(settings).ReadFloat("TESTFLOW", "MIX1", 0), 0.5);
    }
}

TEST_F(CloseWindow, GivePrivilegeByLogindsAnswer) {
    // Both yes and challenge lead to a request. The number in the error line tells the refusals
    // apart: #1 when no logind is on the bus, #2 when it answers no or na.
    const struct {
        const char* answer; // nullptr: no logind on the bus
        const char* line;
        const char* outcome;
        bool poweredOff;
    } cases[] = {
        {"yes", "+Give_Privilege", "power-off requested", true},
        {"challenge", "+Give_Privilege", "power-off requested", true},
        {"no", "Error: !OpenProcessToken #2", "error: power-off refused", false},
        {"na", "Error: !OpenProcessToken #2", "error: power-off refused", false},
        {nullptr, "Error: !OpenProcessToken #1", "error: power-off refused", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "absent");
        // A bus of its own for each case, so the nullptr case really has no logind and the calls
        // start from none.
        test::FakeLogind bus;
        if (c.answer != nullptr) {
            bus.Serve(QString::fromLatin1(c.answer));
        }
        LogindPowerOff service(bus.Connect());
        TForm1& f = StartAgain();
        f.powerOff = &service;
        f.show();
        ASSERT_TRUE(RunTimer(f, QStringLiteral("0")));
        const QStringList log = f.LogEntries();
        ASSERT_GE(log.size(), 2);
        EXPECT_EQ(log[log.size() - 2].toStdString(), c.line);
        EXPECT_EQ(log.last().toStdString(), c.outcome);
        EXPECT_EQ(bus.PowerOffCalls(),
                  c.poweredOff ? std::vector<bool>{false} : std::vector<bool>{});
    }
}

TEST_F(CloseWindow, TheLastMinuteFadesTheVolumeOutUnlessTheSettingsSayNot) {
    TForm1& f = Open();
    // At 3000 ms a minute, the 300 ms wait below ends well before the first tick, so the box still
    // says 2.
    f.Timer2->setInterval(3000);
    f.Edit15->setText(QStringLiteral("2"));
    f.Button16->click();
    RunUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(f.player.engine().OutputFade(), 1.0f) << "not yet the last minute";
    f.Button16->click();
    f.Edit15->setText(QStringLiteral("1"));
    f.Button16->click();
    ASSERT_TRUE(RunUntil([&] { return f.player.engine().OutputFade() < 0.95f; }));
    EXPECT_GT(f.player.engine().OutputFade(), 0.0f);
    EXPECT_TRUE(f.isVisible());
    f.Button16->click();
    EXPECT_EQ(f.player.engine().OutputFade(), 1.0f) << "switching off gives the level back";

    // Must be written before StartAgain, since the new window takes its fade setting from the
    // file.
    WriteSettings("[SLEEP]\nfade=0\n");
    TForm1& plain = StartAgain();
    plain.Timer2->setInterval(3000);
    plain.Edit15->setText(QStringLiteral("1"));
    plain.Button16->click();
    RunUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(plain.player.engine().OutputFade(), 1.0f);
}

} // namespace
} // namespace korvel
