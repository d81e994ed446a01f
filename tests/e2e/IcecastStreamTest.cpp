// Internet radio through the window against a real server: Debian's icecast2 on 127.0.0.1, fed
// by ezstream with an MP3 made here that it sends again and again. The stream plays through the
// capture device as the served MP3 decoded and equalized; save mode keeps the bytes as served.
#include "PrivateBus.h"
#include "app/Marlevo.h"
#include "app/SessionPresence.h"
#include "mp3/Mp3TestFiles.h"
#include "settings/IniFile.h"
#include "support/CaptureFile.h"
#include "support/EventLoop.h"
#include "support/IcecastServer.h"
#include "support/SessionReference.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using test::RunUntil;
namespace fs = std::filesystem;

constexpr std::chrono::seconds kPatience{40};
constexpr int kRate = 44100;

// Three seconds of noise at 320 kbit/s with no LAME tag frame: the file ezstream serves in a
// loop is a plain run of audio frames, so the loop is one too, and noise lines up only where
// it truly matches.
const std::string& ServedMp3() {
    static const std::string path = [] {
        test::Tone noise;
        noise.seconds = 3;
        noise.noise = true;
        noise.amplitude = 0.3;
        return test::EncodeTone("icecast", noise, "-b 320 -t");
    }();
    return path;
}

// The served file's audio frames repeated `times` times, decoded by lame.
std::vector<int16_t> DecodedLoop(const std::vector<uint8_t>& mp3, size_t times) {
    std::vector<uint8_t> loop;
    for (size_t i = 0; i < times; ++i) {
        loop.insert(loop.end(), mp3.begin(), mp3.end());
    }
    const std::string path = test::FixturePath("icecast-loop.mp3");
    test::WriteBytes(path, loop);
    return test::LameDecode(path);
}

// The first lag at which a short run of the stereo capture, from frame `at`, matches the loop
// within 30 dB (noise matches nowhere else); -1 when none up to maxLag does.
long FirstMatchingLag(const std::vector<int16_t>& loop, const std::vector<int16_t>& played,
                      size_t at, size_t maxLag) {
    constexpr size_t kRun = 256;
    double energy = 0;
    for (size_t i = 2 * at; i < 2 * (at + kRun); ++i) {
        energy += double(played[i]) * played[i];
    }
    const double allowed = energy * 1e-3;
    for (size_t lag = 0; lag <= maxLag; ++lag) {
        double error = 0;
        for (size_t i = 2 * at; i < 2 * (at + kRun) && error <= allowed; ++i) {
            const double d = double(loop[i + 2 * lag]) - played[i];
            error += d * d;
        }
        if (error <= allowed) {
            return long(lag);
        }
    }
    return -1;
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class IcecastStream : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = test::IcecastServer::Missing(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        dir = fs::temp_directory_path() /
              ("korvel-icecast-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // icecast2 runs as nobody under root and needs its way to its folder inside.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        ASSERT_FALSE(ServedMp3().empty()) << "lame did not make the served MP3";
        mp3 = test::ReadBytes(ServedMp3());
        server = std::make_unique<test::IcecastServer>(dir / "icecast", ServedMp3());
        ASSERT_TRUE(server->Running()) << server->Error();

        // A low-pass band mixed in, a dip and a high shelf, the volume 1 dB down.
        ini = dir / "korvel.INI";
        std::ofstream(ini) << "[AUDIO]\ndevice=capture:" << (dir / "capture.wav").string()
                           << "\npaced=1\n[OUTPUT]\nfolder=" << dir.string()
                           << "\n[GAIN]\ngain_adj=-1\n"
                           << "[EQ1]\ndB=6\nfrequecny=400\nq=0.707\nftype=1\n"
                           << "[EQ2]\ndB=1\ngain=-6\nfrequecny=3000\nq=1.2\nftype=5\n"
                           << "[EQ3]\ndB=1\ngain=4\nfrequecny=10000\nq=0.707\nftype=6\n";
        form = std::make_unique<TForm1>(nullptr, ini);
        form->messageBox = [this](const QString& text, const QString& caption) {
            boxes << caption + ": " + text;
        };
        form->inputQuery = [this](const QString&, const QString&, const QString&) {
            return server->Url();
        };
    }
    void TearDown() override {
        form.reset();
        server.reset();
        fs::remove_all(dir);
    }
    void Connect() {
        form->Button15->click();
        form->Button13->click();
    }
    bool Logged(const QString& line) const { return form->LogEntries().contains(line); }
    // The response header as logged, one entry with line-feed line ends.
    QString LoggedHeader() const {
        for (const QString& entry : form->LogEntries()) {
            if (entry.startsWith(QStringLiteral("HTTP/"))) {
                return entry;
            }
        }
        return {};
    }
    // Four refills: 24 blocks sent, 20 of them (8.4 s) played back by the device.
    void PlayFourRefillsAndDisconnect() {
        ASSERT_TRUE(
            RunUntil([&] { return form->player.engine().State().refills >= 4; }, kPatience));
        EXPECT_TRUE(form->ConnectionOpen()) << "the player kept pace with the server";
        Disconnect();
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    }
    // What the device played is the served MP3 decoded and equalized, from wherever in its
    // loop the capture starts: nothing else went into the audio.
    void ExpectCaptureIsTheServedStream() {
        const std::vector<int16_t> played =
            Samples(test::CaptureData((dir / "capture.wav").string()));
        ASSERT_GE(played.size() * 2, size_t(20 * OUTPUT_BLOCK_SIZE));
        const size_t period = test::FrameOffsets(mp3).size() * 1152;
        // The MP3 bytes of what was played fill the first hand-over buffer and go on into the
        // second one.
        ASSERT_GT(double(played.size() / 2) / double(period) * double(mp3.size()),
                  1.2 * size_irBuf0);
        // The capture starts somewhere in the loop: find where within one period of it (and a
        // little more), in a decode long enough for every lag, then let the aligned comparison
        // search around that place.
        const size_t maxLag = period + 3000;
        const size_t frames = played.size() / 2;
        const size_t times = (maxLag + frames) / period + 2;
        const std::vector<int16_t> decoded = DecodedLoop(mp3, times);
        ASSERT_GE(decoded.size() / 2, maxLag + frames) << "lame did not decode the loop";
        const std::vector<uint8_t> equalized =
            test::Equalized(ini, kRate,
                            std::vector<uint8_t>(
                                reinterpret_cast<const uint8_t*>(decoded.data()),
                                reinterpret_cast<const uint8_t*>(decoded.data() + decoded.size())));
        const std::vector<int16_t> reference = Samples(equalized);
        const long lag = FirstMatchingLag(reference, played, frames / 4, maxLag);
        ASSERT_GE(lag, 0) << "the capture matches no place of the served stream";
        const size_t from = size_t(std::max(0L, lag - 1500));
        const double snr = test::AlignedSnrDb(
            std::vector<int16_t>(reference.begin() + long(2 * from), reference.end()), played, 2);
        RecordProperty("snr_db", std::to_string(snr));
        EXPECT_GT(snr, 60.0);
    }
    void Disconnect() {
        form->Button14->click();
        ASSERT_TRUE(RunUntil(
            [&] { return !form->player.engine().State().Active() && !form->ConnectionOpen(); }));
    }

    fs::path dir;
    fs::path ini;
    std::vector<uint8_t> mp3;
    std::unique_ptr<test::IcecastServer> server;
    std::unique_ptr<TForm1> form;
    QStringList boxes;
};

TEST_F(IcecastStream, PlaysTheServedMp3DecodedAndEqualized) {
    Connect();
    ASSERT_TRUE(
        RunUntil([&] { return Logged(QStringLiteral("StartPlayBackTest complete")); }, kPatience))
        << form->LogEntries().join('\n').toStdString();
    EXPECT_TRUE(LoggedHeader().startsWith(QStringLiteral("HTTP/1.0 200 OK\n")))
        << LoggedHeader().toStdString();
    EXPECT_FALSE(LoggedHeader().contains(QStringLiteral("icy-metaint")))
        << "titles were not asked for";
    EXPECT_EQ(form->player.engine().Format().samplesPerSec, kRate);
    PlayFourRefillsAndDisconnect();
    ExpectCaptureIsTheServedStream();
}

// With the radio menu's "Show stream titles" the request asks for them: each title the station
// sets reaches the log, the status bar and MPRIS, and the audio plays as if there were none.
TEST_F(IcecastStream, StreamTitlesReachTheLogTheStatusBarAndMpris) {
    test::PrivateBus bus;
    if (!bus.Ready()) {
        GTEST_SKIP() << bus.Reason();
    }
    SessionPresence presence(bus.Connect());
    ASSERT_EQ(presence.ClaimInstance(), SessionPresence::Claim::Owner);
    presence.Serve(*form, [] {});
    test::PropertiesChangedRecorder recorder(bus.Connect(),
                                             QStringLiteral("/org/mpris/MediaPlayer2"));
    form->StreamTitlesAction->trigger();
    EXPECT_TRUE(IniFile(ini).ReadBool("RADIO", "titles", false)) << "saved at once";

    Connect();
    ASSERT_TRUE(RunUntil([&] { return form->player.streamReceiver().Streaming(); }, kPatience));
    EXPECT_TRUE(LoggedHeader().contains(QStringLiteral("icy-metaint:")))
        << LoggedHeader().toStdString();
    for (const QString& title :
         {QStringLiteral("Artist One - Première chanson"), QStringLiteral("Second Song")}) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(server->SetTitle(title));
        ASSERT_TRUE(RunUntil([&] { return Logged("stream title: " + title); }, kPatience))
            << form->LogEntries().join('\n').toStdString();
        EXPECT_EQ(form->StreamTitleLabel->text(), title);
        ASSERT_TRUE(RunUntil([&] {
            return std::any_of(recorder.changes.begin(), recorder.changes.end(), [&](auto& c) {
                const QVariantMap metadata = c.changed.value(QStringLiteral("Metadata")).toMap();
                return metadata.value(QStringLiteral("xesam:title")).toString() == title &&
                       metadata.value(QStringLiteral("xesam:album")).toString() ==
                           QLatin1String(test::IcecastServer::kStationName);
            });
        }));
        const test::PrivateBus::Reply reply =
            bus.Send({QStringLiteral("--dest=org.mpris.MediaPlayer2.korvel"),
                      QStringLiteral("/org/mpris/MediaPlayer2"),
                      QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                      QStringLiteral("string:org.mpris.MediaPlayer2.Player"),
                      QStringLiteral("string:Metadata")});
        EXPECT_TRUE(reply.output.contains("\"" + title + "\"")) << reply.output.toStdString();
    }
    PlayFourRefillsAndDisconnect();
    ExpectCaptureIsTheServedStream();
}

TEST_F(IcecastStream, SaveModeKeepsTheBodyAsServed) {
    form->CheckBox1->setChecked(true);
    Connect();
    // More than the whole file: the run passes the point where ezstream starts it again.
    ASSERT_TRUE(RunUntil(
        [&] {
            return form->player.streamReceiver().StreamReceived() > int32_t(mp3.size()) + 20000;
        },
        kPatience))
        << form->LogEntries().join('\n').toStdString();
    // The source leaves, icecast2 closes the connection: everything it sent has been read.
    server->StopSource();
    ASSERT_TRUE(RunUntil([&] { return Logged(QStringLiteral("fclose(fp_download)")); }));
    EXPECT_FALSE(form->ConnectionOpen());
    EXPECT_FALSE(form->player.engine().State().Active());
    const QString header = LoggedHeader();
    EXPECT_TRUE(header.startsWith(QStringLiteral("HTTP/1.0 200 OK\n"))) << header.toStdString();
    EXPECT_TRUE(Logged(QStringLiteral("Bitrate: 320 Kbits/s, Extension value: 0\n")));

    const std::vector<uint8_t> saved = test::ReadBytes((dir / "outtest.mp3").string());
    ASSERT_GT(saved.size(), mp3.size());
    // All of the body: what icecast2 sent is the header, its CR LF line ends logged as line
    // feeds, the blank line and the saved bytes.
    long long sent = -1;
    ASSERT_TRUE(RunUntil([&] { return (sent = server->BytesSentTo("outfile")) >= 0; }));
    EXPECT_EQ(sent, header.toLatin1().replace("\n", "\r\n").size() + 4 + qsizetype(saved.size()));
    // In order and unchanged: where the run starts in the served file, then byte for byte
    // around the loop.
    std::vector<uint8_t> twice = mp3;
    twice.insert(twice.end(), mp3.begin(), mp3.end());
    const auto start = std::search(twice.begin(), twice.end(), saved.begin(), saved.begin() + 64);
    ASSERT_NE(start, twice.end()) << "the saved bytes do not begin with bytes of the served file";
    const size_t at = size_t(start - twice.begin());
    size_t firstDifference = saved.size();
    for (size_t i = 0; i < saved.size() && firstDifference == saved.size(); ++i) {
        if (saved[i] != mp3[(at + i) % mp3.size()]) {
            firstDifference = i;
        }
    }
    EXPECT_EQ(firstDifference, saved.size()) << "of " << saved.size() << " saved bytes";
}

} // namespace
} // namespace korvel
