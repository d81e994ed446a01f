// The player on a private session bus: a second `korvel FILE...` hands its files over, and MPRIS
// clients (dbus-send, a real client process) press the transport buttons and see the transport.
#include "app/SessionPresence.h"

#include "FormFixture.h"
#include "PrivateBus.h"
#include "app/StringGrid.h"
#include "support/CaptureFile.h"
#include "support/EventLoop.h"
#include "support/WavBytes.h"

#include <QDBusObjectPath>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace korvel {
namespace {

using test::RunUntil;
namespace fs = std::filesystem;

// The transport interface. The root interface is spelled out where a test needs it.
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Runs the player inside the test process and drives it from outside: presence answers on the
// private bus for form, while Call() and Property() ask through dbus-send. Each test starts with
// the player already serving.
class Session : public test::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        // GTEST_SKIP returns from SetUp, so the test body does not run. TearDown still does, and
        // resetting the empty presence there is harmless.
        if (!bus.Ready()) {
            GTEST_SKIP() << bus.Reason();
        }
        WriteSettings("[AUDIO]\ndevice=null\n");
        // A handler that does nothing stands in for the message box, so that no message waits for
        // a click.
        Start().messageBox = [](const QString&, const QString&) {};
        presence = std::make_unique<SessionPresence>(bus.Connect());
        // The claim has to succeed before Serve. If another process owned the instance, the calls
        // below would not test this form.
        ASSERT_EQ(presence->ClaimInstance(), SessionPresence::Claim::Owner);
        // Quit reaches the test as a count, so the test process stays alive to check it.
        presence->Serve(*form, [this] { ++quits; });
    }
    void TearDown() override {
        // The presence was given the form by reference, so it goes first, before the base class
        // clears up.
        presence.reset();
        FormTest::TearDown();
    }
    // A 10 s WAV file; its rate tells which one the engine opened.
    QString Song(const std::string& name, uint32_t rate) const {
        test::WavBytes w;
        // Two channels of 16 bits make 4 bytes a frame, so ten seconds at 44100 Hz are 44100 * 4 *
        // 10 = 1,764,000 bytes.
        w.Header(2, rate, 16).Data(test::PatternBytes(size_t(rate) * 4 * 10));
        w.Save((dir / name).string());
        return QString::fromStdString((dir / name).string());
    }
    // Arguments are in dbus-send's typed notation, such as "string:Volume". The reply holds the
    // exit code and the printed output.
    test::PrivateBus::Reply Call(const QString& interface, const QString& method,
                                 const QStringList& args = {}) const {
        return bus.Send(QStringList{QStringLiteral("--dest=org.mpris.MediaPlayer2.korvel"),
                                    QStringLiteral("/org/mpris/MediaPlayer2"),
                                    interface + QLatin1Char('.') + method} +
                        args);
    }
    // A property as dbus-send prints its value ("string \"Playing\"", "boolean true").
    QString Property(const QString& interface, const QString& name) const {
        const auto reply = Call(QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("Get"), {"string:" + interface, "string:" + name});
        // The dot does not match a line break and $ stands for the end of the output, so only a
        // value on the last line matches: "variant   int64 0" gives "int64 0". A value over
        // several lines, such as Metadata, does not match and comes back as the whole output,
        // which is enough for a search with contains().
        const auto match =
            QRegularExpression(QStringLiteral("variant\\s+(.*)$")).match(reply.output.trimmed());
        return match.hasMatch() ? match.captured(1).simplified() : reply.output;
    }
    // Puts the engine's own state in the words of PlaybackStatus, so that one expected string
    // checks both the engine and the property.
    QString EngineStatus() const {
        switch (form->player.engine().State().transport) {
        case Transport::Stopped:
            return QStringLiteral("Stopped");
        case Transport::Paused:
            return QStringLiteral("Paused");
        case Transport::Playing:
            break;
        }
        return QStringLiteral("Playing");
    }

    // Declared before presence, so it is destroyed after it.
    test::PrivateBus bus;
    std::unique_ptr<SessionPresence> presence;
    int quits = 0;
};

// Each step sends one method, waits for the engine to get there and then reads the properties. The
// signals are gathered all the while and compared as one sequence at the end.
TEST_F(Session, MprisMethodsPressTheTransportButtonsAndTheSignalsFollow) {
    const QString a = Song("a.wav", 44100);
    const QString b = Song("b.wav", 32000);
    form->AppendItems({a, b});
    // Created after the rows are added and before the first step, so the record begins with the
    // first Play.
    test::PropertiesChangedRecorder recorder(bus.Connect(),
                                             QStringLiteral("/org/mpris/MediaPlayer2"));
    EXPECT_EQ(Property(kPlayer, "PlaybackStatus"), QStringLiteral("string \"Stopped\""));

    struct Step {
        const char* method;
        const char* status; // the engine's transport afterwards
        int rate;           // of the track playing then, 0 when stopped
        int row;            // nPlaylistCurrent afterwards
        int opens;          // tracks started so far
    };
    // The opens column separates resuming from starting: Play after Pause stays at 1 because the
    // file is still open, while PlayPause after Stop opens it again and gives 2. The second Pause
    // changes nothing, so Pause is no toggle.
    const Step steps[] = {
        {"Play", "Playing", 44100, 1, 1},
        {"Pause", "Paused", 44100, 1, 1},
        {"Pause", "Paused", 44100, 1, 1},
        {"PlayPause", "Playing", 44100, 1, 1},
        {"PlayPause", "Paused", 44100, 1, 1},
        {"Play", "Playing", 44100, 1, 1},
        {"Stop", "Stopped", 0, 1, 1},
        {"PlayPause", "Playing", 44100, 1, 2},
        // While playing, next and previous stop and Timer1 starts the new row; on the last row
        // the same one starts again.
        {"Next", "Playing", 32000, 2, 3},
        {"Next", "Playing", 32000, 2, 4},
        {"Previous", "Playing", 44100, 1, 5},
        {"Stop", "Stopped", 0, 1, 5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.method);
        // An exit code of 0 only says that the call was answered. The transport may follow later,
        // as when a timer starts the next row, so the state is waited for below.
        EXPECT_EQ(Call(kPlayer, QLatin1String(step.method)).exitCode, 0);
        const QString status = QLatin1String(step.status);
        // The status alone can be true too early. Before the second Next the engine is already
        // playing at 32000 Hz, exactly as it should be afterwards, and only the count of opened
        // files going from 3 to 4 shows that the step took place.
        ASSERT_TRUE(RunUntil([&] {
            return EngineStatus() == status &&
                   LogCount(QStringLiteral("+File Open")) == step.opens &&
                   (step.rate == 0 || form->player.engine().Format().samplesPerSec == step.rate);
        })) << EngineStatus().toStdString();
        EXPECT_EQ(form->player.playlist().nPlaylistCurrent, step.row);
        EXPECT_EQ(Property(kPlayer, "PlaybackStatus"), "string \"" + status + "\"");
        // Two rows: a next one from the first, a previous one from the second.
        EXPECT_EQ(Property(kPlayer, "CanGoNext"), step.row == 1 ? "boolean true" : "boolean false");
        EXPECT_EQ(Property(kPlayer, "CanGoPrevious"),
                  step.row == 2 ? "boolean true" : "boolean false");
    }
    // Stop went through STOP's handler.
    EXPECT_EQ(LogCount(QStringLiteral("STOP key was Clicked ")), 5);

    // The second Pause adds no entry, and Next and Previous add two each, Stopped and then
    // Playing. Twelve steps thus give 8 + 3 * 2 = 14 entries.
    const QStringList expected = {"Playing", "Paused",  "Playing", "Paused",  "Playing",
                                  "Stopped", "Playing", "Stopped", "Playing", "Stopped",
                                  "Playing", "Stopped", "Playing", "Stopped"};
    QStringList seen;
    // The list is built afresh on each pass, as signals come in while the loop runs. Waiting for
    // at least the expected number lets a surplus signal show up in the comparison below.
    ASSERT_TRUE(RunUntil([&] {
        seen.clear();
        for (const auto& change : recorder.changes) {
            EXPECT_EQ(change.interface, kPlayer);
            // A change without PlaybackStatus would add an empty string and fail the comparison,
            // so every signal recorded here must carry the status.
            seen.append(change.changed.value(QStringLiteral("PlaybackStatus")).toString());
        }
        return seen.size() >= expected.size();
    })) << seen.join(' ').toStdString();
    EXPECT_EQ(seen, expected);

    // Each start from Stopped describes its track.
    QList<QVariantMap> tracks;
    for (const auto& change : recorder.changes) {
        if (change.changed.contains(QStringLiteral("Metadata"))) {
            tracks.append(change.changed.value(QStringLiteral("Metadata")).toMap());
        }
    }
    // Five of the steps start a track: Play, PlayPause after Stop, both Nexts and Previous. The
    // size must be right before the loop uses the same index for files.
    ASSERT_EQ(tracks.size(), 5);
    const QStringList files = {a, a, b, b, a};
    for (int i = 0; i < tracks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tracks[i].value("xesam:url").toString(),
                  QUrl::fromLocalFile(files[i]).toString());
        EXPECT_EQ(tracks[i].value("xesam:title").toString(), QFileInfo(files[i]).fileName());
        // The length is in microseconds, so 10 s are 10,000,000.
        EXPECT_EQ(tracks[i].value("mpris:length").toLongLong(), 10'000'000);
        EXPECT_TRUE(tracks[i]
                        .value("mpris:trackid")
                        .value<QDBusObjectPath>()
                        .path()
                        .startsWith("/org/korvel/Korvel/track/"));
    }
    // Both entries are a.wav, started twice: the id belongs to the start, not to the file.
    EXPECT_NE(tracks[0].value("mpris:trackid"), tracks[1].value("mpris:trackid"));
    // Read after the last Stop: the property still describes the track that was played last.
    EXPECT_TRUE(Property(kPlayer, "Metadata").contains(QStringLiteral("a.wav")));
}

// A track's own tags describe it: title, artist, album, number, and its cover as a file in the
// cache that the desktop can show.
TEST_F(Session, MetadataComesFromTheTracksTags) {
    const fs::path cache = dir / "cache";
    // Set before the track is played, so that its cover is stored under the test's own folder.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache.string()));
    const std::string in = Song("plain.wav", 44100).toStdString();
    const std::string cover = (dir / "cover.png").string();
    const std::string mp3 = (dir / "tagged.mp3").string();
    // The first command draws a 16x16 red PNG, the second encodes two seconds of the WAV and
    // attaches the picture. "-c:v copy" keeps the picture's bytes as they are, which the byte
    // comparison at the end relies on.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i color=red:s=16x16 -frames:v 1 " +
                           cover + " && ffmpeg -nostdin -v error -t 2 -i " + in + " -i " + cover +
                           " -map 0 -map 1 -c:a libmp3lame -c:v copy -id3v2_version 3"
                           " -metadata title=Song -metadata artist=Singer -metadata album=Record"
                           " -metadata track=3 -metadata:s:v comment='Cover (front)' " +
                           mp3)
                              .c_str()),
              0);
    form->AppendItems({QString::fromStdString(mp3)});
    test::PropertiesChangedRecorder recorder(bus.Connect(),
                                             QStringLiteral("/org/mpris/MediaPlayer2"));
    EXPECT_EQ(Call(kPlayer, QStringLiteral("Play")).exitCode, 0);
    QVariantMap track;
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& change : recorder.changes) {
            if (change.changed.contains(QStringLiteral("Metadata"))) {
                track = change.changed.value(QStringLiteral("Metadata")).toMap();
            }
        }
        return !track.isEmpty();
    }));
    EXPECT_EQ(track.value("xesam:title").toString(), QStringLiteral("Song"));
    EXPECT_EQ(track.value("xesam:artist").toStringList(), QStringList{QStringLiteral("Singer")});
    EXPECT_EQ(track.value("xesam:album").toString(), QStringLiteral("Record"));
    EXPECT_EQ(track.value("xesam:trackNumber").toInt(), 3);
    const QUrl art(track.value("mpris:artUrl").toString());
    ASSERT_TRUE(art.isLocalFile()) << art.toString().toStdString();
    EXPECT_TRUE(art.toLocalFile().startsWith(QString::fromStdString((cache / "korvel").string())));
    EXPECT_EQ(test::ReadFile(art.toLocalFile().toStdString()), test::ReadFile(cover));
    qunsetenv("XDG_CACHE_HOME");
}

// A desktop's volume slider sets the volume box through MPRIS: the factor as whole dB within
// the box's range, read back as the box's dB; a change of the box is announced.
TEST_F(Session, VolumeIsTheVolumeBoxAsAFactor) {
    test::PropertiesChangedRecorder recorder(bus.Connect(),
                                             QStringLiteral("/org/mpris/MediaPlayer2"));
    // The box gets 20 * log10(factor), rounded and kept within -200 to 200. For 0.5 that is -6.02,
    // so the box shows -6 and reads back as 10^(-6/20) = 0.501187. Zero and negative factors have
    // no finite logarithm and give -200; 1e300 would be 6000 dB and stops at 200.
    const struct {
        const char* set;
        const char* box;
        double read;
    } cases[] = {
        {"0.5", "-6", 0.501187}, {"1", "0", 1.0},       {"2", "6", 1.995262},
        {"0", "-200", 1e-10},    {"-1", "-200", 1e-10}, {"1e300", "200", 1e10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(Call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                       {"string:" + kPlayer, QStringLiteral("string:Volume"),
                        QStringLiteral("variant:double:") + QLatin1String(c.set)})
                      .exitCode,
                  0);
        ASSERT_TRUE(RunUntil([&] { return form->Edit6->text() == QLatin1String(c.box); }))
            << form->Edit6->text().toStdString();
        const QString read = Property(kPlayer, "Volume");
        ASSERT_TRUE(read.startsWith(QStringLiteral("double "))) << read.toStdString();
        // The values run from 1e-10 to 1e10, so the ratio is compared: a fixed difference would
        // accept almost anything at the small end. mid(7) drops "double ".
        EXPECT_NEAR(read.mid(7).toDouble() / c.read, 1.0, 1e-5) << read.toStdString();
    }
    // The last case left the box at 200, and the sound chain has to have followed it.
    EXPECT_EQ(form->player.equalizer().chain().volume(), 200);
    // The box typed into by hand: the slider is told.
    form->Edit6->setText(QStringLiteral("-3"));
    // -3 dB is 10^(-3/20) = 0.707946. None of the factors set above comes near it, so a match can
    // only come from the typed value.
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& change : recorder.changes) {
            const QVariant v = change.changed.value(QStringLiteral("Volume"));
            if (v.isValid() && std::abs(v.toDouble() - 0.707946) < 1e-5) {
                return true;
            }
        }
        return false;
    }));
}

// A desktop's progress bar shows what has been heard: within a quarter second of what the paced
// capture device has received, however much the device still holds.
TEST_F(Session, ThePositionIsWhatTheDeviceHasReceived) {
    const fs::path capture = dir / "capture.wav";
    // The device is chosen before Play. Its file grows with the sound it receives, which gives the
    // test a measure independent of the player.
    form->player.SetOutputDevice({"capture:" + capture.string(), true, {}});
    form->AppendItems({Song("a.wav", 44100)});
    ASSERT_EQ(Call(kPlayer, QStringLiteral("Play")).exitCode, 0);
    int checks = 0;
    int64_t last = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
            const QString reply = Property(kPlayer, QStringLiteral("Position"));
            // Until both a position and the file are there, nothing can be compared, and the next
            // pass tries again.
            if (!reply.startsWith(QStringLiteral("int64 ")) || !fs::exists(capture)) {
                return false;
            }
            last = reply.mid(6).toLongLong();
            // The WAV header takes 44 bytes and the rest is sound. At 44100 * 4 = 176,400 bytes a
            // second, 529,200 bytes stand for 3,000,000 microseconds.
            const auto received = int64_t(fs::file_size(capture)) - 44;
            EXPECT_NEAR(double(last), double(received) * 1e6 / (44100 * 4), 250000.0);
            ++checks;
            // Stops past 3 s, well before the 10 s song ends. The device is paced, so this takes
            // real time, hence the longer limit.
            return last > 3'000'000;
        },
        std::chrono::seconds(20)));
    // The comparison has to have held at several moments, not just once.
    EXPECT_GT(checks, 3);
    EXPECT_EQ(Call(kPlayer, QStringLiteral("Stop")).exitCode, 0);
    ASSERT_TRUE(RunUntil([&] { return EngineStatus() == QStringLiteral("Stopped"); }));
    EXPECT_EQ(Property(kPlayer, QStringLiteral("Position")), QStringLiteral("int64 0"));
}

TEST_F(Session, TheRootNamesThePlayerAndQuitClosesIt) {
    EXPECT_EQ(Property("org.mpris.MediaPlayer2", "Identity"), QStringLiteral("string \"Korvel\""));
    EXPECT_EQ(Property("org.mpris.MediaPlayer2", "DesktopEntry"),
              QStringLiteral("string \"org.korvel.Korvel\""));
    EXPECT_EQ(Property("org.mpris.MediaPlayer2", "CanQuit"), QStringLiteral("boolean true"));
    EXPECT_EQ(Property(kPlayer, "CanSeek"), QStringLiteral("boolean false"));
    EXPECT_EQ(Call("org.mpris.MediaPlayer2", "Raise").exitCode, 0);
    EXPECT_EQ(Call("org.mpris.MediaPlayer2", "Quit").exitCode, 0);
    // The count is read without waiting: the callback must have run by the time Quit is answered.
    EXPECT_EQ(quits, 1);
}

TEST_F(Session, ASecondStartHandsItsFilesToTheRunningPlayer) {
    const QString a = Song("a.wav", 32000);
    // Neither entry needs to exist: b.mp3 is never created, yet it gets a row, while missing.wav,
    // named directly, is only logged. That makes three rows from the three arguments.
    std::ofstream(dir / "list.m3u") << "b.mp3\r\nhttp://radio.example/live\r\n";
    // A copy of the program of its own, so that a korvel.INI it wrote would show beside it.
    fs::create_directories(dir / "second");
    const fs::path program = dir / "second" / "korvel";
    fs::copy_file(fs::path(KORVEL_BINARY_DIR) / "src/app/korvel", program);

    // Runs the copied program to its end in the test's folder and expects it to succeed.
    auto start = [&](const QStringList& args) {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the second start at the private bus, where it finds this player and not one in
        // the user's session.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(QString::fromStdString(dir.string()));
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(QString::fromStdString(program.string()), args);
        // The running player lives in this very process and must answer while the second one waits
        // for it. So the event loop keeps turning, and waitForFinished blocks for only a
        // millisecond at a time.
        EXPECT_TRUE(RunUntil([&] {
            second.waitForFinished(1);
            return second.state() == QProcess::NotRunning;
        }));
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    };
    // Names relative to the second start's folder, which the running player does not share.
    start({"a.wav", "list.m3u", "missing.wav"});
    EXPECT_EQ(form->player.playlist().Count(), 3);
    EXPECT_EQ(form->StringGrid2->Cell(1, 1), a);
    EXPECT_EQ(form->StringGrid2->Cell(2, 1), QString::fromStdString((dir / "b.mp3").string()));
    EXPECT_EQ(form->StringGrid2->Cell(3, 2), QStringLiteral("url"));
    EXPECT_EQ(LogCount("error: file not found: " +
                       QString::fromStdString((dir / "missing.wav").string())),
              1);
    // No button was pressed: the files handed over start playing by themselves, and the rate of
    // 32000 shows that it is a.wav.
    ASSERT_TRUE(RunUntil([&] { return form->player.engine().State().Active(); }));
    EXPECT_EQ(form->player.engine().Format().samplesPerSec, 32000);

    // Without files it only raises the running player.
    start({});
    EXPECT_EQ(form->player.playlist().Count(), 3);
    EXPECT_FALSE(fs::exists(dir / "second" / "korvel.INI")) << "a second player's settings";
}

// No connection was ever opened under this name, so Qt hands out one that is not connected. The
// claim reports that as NoBus, which is neither an owner nor a failure. The fixture and its
// private bus are not needed.
TEST(SessionPresenceWithoutBus, RunsOnItsOwn) {
    SessionPresence presence(QDBusConnection(QStringLiteral("korvel-test-no-such-connection")));
    EXPECT_EQ(presence.ClaimInstance(), SessionPresence::Claim::NoBus);
}

} // namespace
} // namespace korvel
