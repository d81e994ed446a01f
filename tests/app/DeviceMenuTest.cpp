// The output device menu against the machine's real ALSA: it lists what alsa-lib lists (with a
// PCM of the test's own ~/.asoundrc), the choice is saved, played from the next PLAY and read
// again at the next start.
#include "FormFixture.h"
#include "settings/IniFile.h"
#include "support/EventLoop.h"
#include "support/WavBytes.h"

#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdlib>

namespace korvel {
namespace {

using test::RunUntil;

// alsa-lib reads ~/.asoundrc once per process, so the HOME is made before any test runs.
class AlsaHome : public ::testing::Environment {
public:
    // The PCM writes what it is given to menu.raw and passes it on to ALSA's null PCM, so no sound
    // card is needed. Its hint block puts it, with the description, among the listed devices.
    void SetUp() override {
        std::ofstream(std::filesystem::path(home.path().toStdString()) / ".asoundrc")
            << "pcm.korvel_menu_test {\n"
               "    type file\n"
               "    slave.pcm \"null\"\n"
               "    file \""
            << home.filePath("menu.raw").toStdString()
            << "\"\n"
               "    format \"raw\"\n"
               "    hint {\n"
               "        show on\n"
               "        description \"Korvel test PCM\"\n"
               "    }\n"
               "}\n";
        // Child processes inherit this HOME, so the aplay runs below see the same PCM.
        setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    }
    QTemporaryDir home;
};

// Registered during static initialization, before the tests run. googletest owns the object; the
// pointer is kept only to reach home.
AlsaHome* const alsaHome =
    static_cast<AlsaHome*>(::testing::AddGlobalTestEnvironment(new AlsaHome));

// Every test starts on a capture file as its device, one that ALSA does not list, with paced=1
// beside it in the settings.
class DeviceMenu : public test::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        capture = (dir / "capture.wav").string();
        WriteSettings("[AUDIO]\ndevice=capture:" + capture + "\npaced=1\n");
        // With a handler that does nothing, no message can hold up the test waiting for a click.
        Start().messageBox = [](const QString&, const QString&) {};
    }
    // The menu as the user opens it: its devices and the one checked.
    static QStringList Shown(TForm1& window, QString* checked = nullptr) {
        // popup emits aboutToShow and returns at once, where exec would wait for the user; the
        // actions stay readable after hide.
        window.DeviceMenu->popup(QPoint(0, 0));
        window.DeviceMenu->hide();
        QStringList devices;
        for (QAction* action : window.DeviceMenu->actions()) {
            devices.append(action->data().toString());
            // With no action checked, the caller's string stays as it was.
            if (checked != nullptr && action->isChecked()) {
                *checked = action->data().toString();
            }
        }
        return devices;
    }
    // Triggers the action as a click would, then returns at once, so the loop touches no action
    // pointer after the slots have run.
    void Choose(const QString& device) {
        for (QAction* action : form->DeviceMenu->actions()) {
            if (action->data().toString() == device) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no menu entry " << device.toStdString();
    }
    std::string capture;
};

TEST_F(DeviceMenu, ListsWhatAlsaListsAndTheDeviceInUse) {
    QString checked;
    const QStringList devices = Shown(*form, &checked);
    EXPECT_EQ(checked, QString::fromStdString("capture:" + capture));
    // value gives an empty string past the end, so a menu that is too short fails the comparison
    // instead of the access.
    EXPECT_EQ(devices.value(0), checked) << "the settings file's device, which ALSA does not list";
    EXPECT_EQ(devices.value(1), QStringLiteral("alsa:default"));
    EXPECT_EQ(devices.last(), QStringLiteral("null"));

    // The playback PCMs ALSA's own aplay lists.
    QProcess aplay;
    aplay.start(QStringLiteral("aplay"), {QStringLiteral("-L")});
    ASSERT_TRUE(aplay.waitForFinished(10000)) << "aplay -L";
    QStringList listed;
    for (const QString& line : QString::fromLocal8Bit(aplay.readAllStandardOutput()).split('\n')) {
        // aplay -L prints each name at the start of a line and its description indented below, so
        // only unindented lines are names.
        if (!line.isEmpty() && !line.front().isSpace()) {
            listed.append(line.trimmed());
        }
    }
    // These two also guard the loop below, which would check nothing if aplay had listed nothing.
    EXPECT_TRUE(listed.contains(QStringLiteral("korvel_menu_test")));
    EXPECT_TRUE(listed.contains(QStringLiteral("null")));
    // Those that aplay can open are offered; plugins that cannot play here are not.
    for (const QString& name : listed) {
        // Already expected at index 1 above, whether or not it opens on this machine.
        if (name == QLatin1String("default")) {
            continue;
        }
        QProcess play;
        // /dev/null holds no samples, so aplay opens the PCM as 44100 Hz 16-bit stereo and ends
        // without a sound. -N opens without blocking, so a busy device fails instead of waiting.
        play.start(QStringLiteral("aplay"),
                   {QStringLiteral("-q"), QStringLiteral("-N"), QStringLiteral("-D"), name,
                    QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-f"),
                    QStringLiteral("S16_LE"), QStringLiteral("-c"), QStringLiteral("2"),
                    QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("/dev/null")});
        ASSERT_TRUE(play.waitForFinished(10000)) << name.toStdString();
        // The exit code means something only after a normal exit, so a crash counts as not
        // opening.
        const bool opens = play.exitStatus() == QProcess::NormalExit && play.exitCode() == 0;
        // Compares both ways: a PCM that opens must be in the menu, one that does not must be
        // absent.
        EXPECT_EQ(devices.contains("alsa:" + name), opens) << name.toStdString();
    }
    const auto actions = form->DeviceMenu->actions();
    const auto own = std::find_if(actions.begin(), actions.end(), [](QAction* a) {
        return a->data().toString() == QLatin1String("alsa:korvel_menu_test");
    });
    // Must stop the test here, as the next line dereferences the iterator.
    ASSERT_NE(own, actions.end());
    EXPECT_EQ((*own)->text(), QStringLiteral("alsa:korvel_menu_test (Korvel test PCM)"));
}

TEST_F(DeviceMenu, TheChoicePlaysFromTheNextPlayAndSurvivesARestart) {
    test::WavBytes w;
    // Ten seconds of 4-byte stereo frames, 1,764,000 bytes, so the track can still be active while
    // the device is changed.
    w.Header(2, 44100, 16).Data(test::PatternBytes(44100 * 4 * 10));
    w.Save((dir / "song.wav").string());
    form->AppendItems({QString::fromStdString((dir / "song.wav").string())});
    form->Button6->click();
    ASSERT_TRUE(form->player.engine().State().Active());

    Shown(*form);
    Choose(QStringLiteral("alsa:korvel_menu_test"));
    // Read back while the window is still open: the choice itself writes the file, not only the
    // closing.
    EXPECT_EQ(IniFile(settings).ReadString("AUDIO", "device", ""), "alsa:korvel_menu_test");
    // Counts the log lines that report this PCM being opened, reading the log afresh on each call:
    // 0 while the old device plays on, 1 after the next play.
    auto opened = [this] {
        const QStringList log = form->LogEntries();
        return std::count_if(log.begin(), log.end(), [](const QString& line) {
            return line.startsWith(QLatin1String("output device: ALSA PCM \"korvel_menu_test\""));
        });
    };
    // The track goes on where it plays.
    EXPECT_TRUE(form->player.engine().State().Active());
    EXPECT_EQ(opened(), 0);

    form->Button7->click();
    // Stopping may finish only in the event loop, so the test waits for it before it plays again.
    ASSERT_TRUE(RunUntil([&] { return !form->player.engine().State().Active(); }));
    form->Button6->click();
    ASSERT_TRUE(form->player.engine().State().Active());
    EXPECT_EQ(opened(), 1);
    const std::filesystem::path raw = alsaHome->home.filePath("menu.raw").toStdString();
    // exists comes first because file_size throws for a missing file. An empty file is not enough:
    // only bytes show that audio went through.
    EXPECT_TRUE(RunUntil([&] {
        return std::filesystem::exists(raw) && std::filesystem::file_size(raw) > 0;
    })) << "ALSA's file PCM got what was played";
    form->Button7->click();
    ASSERT_TRUE(RunUntil([&] { return !form->player.engine().State().Active(); }));

    // Closing saves the settings; the choice stays.
    form->close();
    // The new window starts from the file the first one left, so device and paced below have made
    // the round trip through disk.
    TForm1& again = StartAgain();
    EXPECT_EQ(again.player.engine().OutputDevice().device, "alsa:korvel_menu_test");
    EXPECT_TRUE(again.player.engine().OutputDevice().paced) << "the other [AUDIO] key is untouched";
    QString checked;
    Shown(again, &checked);
    EXPECT_EQ(checked, QStringLiteral("alsa:korvel_menu_test"));
}

} // namespace
} // namespace korvel
