// Internet radio through the window against scripted servers on 127.0.0.1: the replies icecast
// does not give, the pacing disconnects, save mode and hostile replies.
#include "app/Handler.h"
#include "app/Marlevo.h"
#include "app/StringGrid.h"
#include "mp3/Mp3TestFiles.h"
#include "support/CaptureFile.h"
#include "support/EventLoop.h"
#include "support/ScriptedStreamServer.h"
#include "support/TestCertificates.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSslSocket>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace korvel {
namespace {

using test::RunUntil;
using test::ScriptedStreamServer;
using test::ServerScript;
using test::Writes;
namespace fs = std::filesystem;

// Plays, saves, redirects and breaks internet radio streams through the window, with scripted
// servers deciding what is sent and when. A test builds its servers, calls Start for a fresh form,
// calls Connect to enter an address and open it, then runs the event loop until the log, the
// status text or the engine shows the expected state. The log is the main witness, and the
// captured sound is compared with a separate decoding of the same bytes. All streams come from one
// tone encoded once per process. Settings in extraIni must be in place before Start, and a form
// should be idle before the next one replaces it.
const QByteArray kIcyHeader = "ICY 200 OK\r\nicy-name: korvel test\r\ncontent-type: audio/mpeg";
// Both texts are compared with whole log entries, so they have to match the program's wording
// exactly, down to the capital in one "Error:" and the small letter in the other.
const QString kTooSlow = QStringLiteral("Error: PCの再生速度が遅くてデータが余りすぎました。");
const QString kRefused = QStringLiteral("error:サーバーが利用できません");

// Fourteen seconds of a 440 Hz tone at 320 kbit/s: 560 kB, two hand-over buffers and more.
const QByteArray& StreamMp3() {
    // The static runs the encoder on the first call only, and the later tests share the bytes. At
    // 320 kbit/s a second takes 40000 bytes, so 14 seconds make about 560000.
    static const QByteArray bytes = [] {
        test::Tone tone;
        tone.seconds = 14;
        tone.frequency = 440;
        const std::string path = test::EncodeTone("stream", tone, "-b 320");
        const auto v = test::ReadBytes(path);
        // The size is passed because the data can hold zero bytes, at which a plain C string would
        // end. The constructor copies the bytes, which it must, as v is gone when the lambda
        // returns.
        return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
    }();
    return bytes;
}

// A text with CR LF line ends as the log box gives it back.
QString AsLogged(const QByteArray& text) {
    return QString::fromLatin1(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

class WindowStream : public testing::Test {
protected:
    // Clears the folder before use, so files left by an earlier run with the same process number
    // cannot pass for results. The error box is replaced for the whole process, and texts meant
    // for it collect in boxes, where no user has to close them.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("korvel-stream-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        previousBox_ = SetErrorBox([this](QWidget*, const QString& text) { boxes.append(text); });
        // A fatal failure here keeps the test body from running, so a missing encoder shows as
        // this one message and not as a row of timeouts.
        ASSERT_GT(StreamMp3().size(), 2 * size_irBuf0) << "lame did not make the stream";
    }
    // The form is destroyed while the replacement box is still set, so an error reported as it
    // closes lands in boxes. The box captures this fixture and therefore has to be put back before
    // the fixture is gone.
    void TearDown() override {
        form.reset();
        SetErrorBox(previousBox_);
        fs::remove_all(dir);
    }
    // paced: the capture device plays at the real-time rate; otherwise as fast as it can.
    void Start(bool paced, const fs::path& outputFolder = {}) {
        std::ofstream(dir / "korvel.INI")
            << "[AUDIO]\ndevice=capture:" << (dir / "capture.wav").string()
            << "\npaced=" << (paced ? 1 : 0)
            << "\n[OUTPUT]\nfolder=" << (outputFolder.empty() ? dir : outputFolder).string() << "\n"
            << extraIni;
        form = std::make_unique<TForm1>(nullptr, dir / "korvel.INI");
        form->messageBox = [](const QString&, const QString&) {};
    }
    // Button15 asks for an address and gets this one from the replaced dialog, then Button13
    // connects to it. The url is captured by value, since the form keeps the function beyond this
    // call.
    void Connect(const QString& url) {
        form->inputQuery = [url](const QString&, const QString&, const QString&) { return url; };
        form->Button15->click();
        form->Button13->click();
    }
    bool Logged(const QString& line) const { return form->LogEntries().contains(line); }
    // Looks through the whole log, so a line that is already there ends the wait at once. For a
    // line that can come twice, count the entries instead, as the reconnect test does.
    bool WaitFor(const QString& line, std::chrono::milliseconds t = std::chrono::seconds(20)) {
        return RunUntil([&] { return Logged(line); }, t);
    }
    // The engine is idle again and the connection closed.
    bool WaitIdle() {
        return RunUntil(
            [&] { return !form->player.engine().State().Active() && !form->ConnectionOpen(); });
    }
    // Gives -1 for a line that is not there, which would pass as "earlier" in a comparison. Check
    // that the first line exists before comparing the order of two.
    qsizetype IndexOf(const QString& line) const { return form->LogEntries().indexOf(line); }

    fs::path dir;
    std::string extraIni; // more of the settings file
    std::unique_ptr<TForm1> form;
    QStringList boxes;

private:
    ErrorBox previousBox_;
};

TEST_F(WindowStream, IcyReplyWithBodyInTheHeadersReadPlaysAndStopCloses) {
    const QByteArray& mp3 = StreamMp3();
    // The header and 700 bytes of body go out in one write and the rest follows 50 ms later. The
    // player must keep the body bytes that arrived behind the blank line.
    ScriptedStreamServer server(
        Writes({{kIcyHeader + "\r\n\r\n" + mp3.left(700)}, {mp3.mid(700), 50}}));
    Start(true);
    Connect(server.Url());
    ASSERT_TRUE(WaitFor(QStringLiteral("StartPlayBackTest complete")));
    EXPECT_EQ(server.Request().toStdString(),
              "GET /live HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                  "\r\nUser-Agent: outfile\r\nAccept: */*\r\n\r\n");
    EXPECT_TRUE(Logged(AsLogged(kIcyHeader)));
    // The body's first bytes came with the header: its first frame header is at 0.
    EXPECT_TRUE(Logged(QStringLiteral("xloop= 0")));
    EXPECT_TRUE(Logged(QStringLiteral("where_frame_header= 0")));
    EXPECT_TRUE(Logged(QStringLiteral("file ext is URL(mp3)")));
    // The frame header has to be found before the stream is opened, because its format is read
    // from there.
    EXPECT_LT(IndexOf(QStringLiteral("where_frame_header= 0")),
              IndexOf(QStringLiteral("+File Open")));
    EXPECT_EQ(form->player.engine().Format().samplesPerSec, 44100);
    EXPECT_TRUE(form->StatusText().startsWith(QStringLiteral("Received ")));
    // Everything arrives, and the device has played a second of it.
    ASSERT_TRUE(RunUntil([&] {
        return form->player.streamReceiver().StreamReceived() == mp3.size() &&
               form->Edit4->text() == QStringLiteral("0 : 1");
    }));

    form->Button7->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(form->StatusText(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(form->player.streamReceiver().HasStreamData());
    EXPECT_TRUE(RunUntil([&] { return server.PeerClosed(); }));
    const auto pcm = test::CaptureData((dir / "capture.wav").string());
    EXPECT_GT(pcm.size(), size_t(OUTPUT_BLOCK_SIZE));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    // The next connect to the same address is a fresh one.
    ScriptedStreamServer again(Writes({{"ICY 200 OK\r\n\r\n" + mp3}}));
    // Here the address comes from a playlist row and not from the dialog: the row is replaced,
    // shown in the grid and chosen by the click signal, and then Button13 connects.
    form->player.playlist().Replace({{again.Url().toStdString(), "url"}});
    form->ShowPlaylist();
    emit form->StringGrid2->cellClicked(1, 1);
    form->Button13->click();
    // Waits on the engine's state and not on the start line, which the log already holds from the
    // first playback.
    ASSERT_TRUE(RunUntil([&] { return form->player.engine().State().Active(); }));
    form->Button14->click();
    EXPECT_TRUE(Logged(QStringLiteral("stopping")));
    ASSERT_TRUE(WaitIdle());
}

// A station that answers with redirects (a load balancer, a moved mount): each hop is
// followed and logged, the playlist row stays the address the user gave.
TEST_F(WindowStream, RedirectsAreFollowedToTheStream) {
    const QByteArray& mp3 = StreamMp3();
    // The servers are made in reverse order because each reply needs the port of the server it
    // points to. The request goes first, moved, stream.
    ScriptedStreamServer stream(Writes({{kIcyHeader + "\r\n\r\n" + mp3}}));
    ScriptedStreamServer moved(Writes({{"HTTP/1.1 307 Temporary Redirect\r\nLocation: " +
                                        stream.Url("/mount").toLatin1() + "\r\n\r\n"}}));
    ScriptedStreamServer first(
        Writes({{"HTTP/1.0 302 Found\r\nServer: lb\r\nlocation: " + moved.Url().toLatin1() +
                 "\r\nContent-Length: 0\r\n\r\n"}}));
    Start(false);
    Connect(first.Url());
    ASSERT_TRUE(RunUntil([&] { return form->player.engine().State().Active(); }));
    EXPECT_TRUE(Logged("redirected to " + moved.Url()));
    EXPECT_TRUE(Logged("redirected to " + stream.Url("/mount")));
    // The last request carries the path and the port of the redirect's target, not those of the
    // address first entered.
    EXPECT_EQ(stream.Request().toStdString(),
              "GET /mount HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(stream.Port()) +
                  "\r\nUser-Agent: outfile\r\nAccept: */*\r\n\r\n");
    EXPECT_EQ(form->player.playlist().Row(1).path, first.Url().toStdString());
    form->Button14->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

// Where redirects end: a loop, a sixth hop, and no Location at all.
TEST_F(WindowStream, RedirectsThatLeadNowhereEnd) {
    // Six servers, each sending on to the next; the sixth hop is refused.
    std::vector<std::unique_ptr<ScriptedStreamServer>> hops;
    QString next = QStringLiteral("http://127.0.0.1:1/never");
    // The chain is built from its end: each new server points to the one made before it, so next
    // finally holds the address of the last one made, the entry. With five redirects allowed, the
    // chain breaks off before the address on port 1 is reached.
    for (int i = 0; i < 7; ++i) {
        hops.push_back(std::make_unique<ScriptedStreamServer>(
            Writes({{"HTTP/1.1 302 Found\r\nLocation: " + next.toLatin1() + "\r\n\r\n"}})));
        next = hops.back()->Url();
    }
    // The Location is a path only. Resolved against the server's own address it gives the address
    // just asked, which is the shortest possible loop.
    ScriptedStreamServer loop(Writes({{"HTTP/1.1 301 Moved\r\nLocation: /live\r\n\r\n"}}));
    ScriptedStreamServer bare(Writes({{"HTTP/1.1 302 Found\r\n\r\n"}}));
    const struct {
        QString url;
        QString line;
    } cases[] = {
        {next, QStringLiteral("error: more than 5 redirects")},
        {loop.Url(), "error: a redirect loop back to " + loop.Url()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        Start(false);
        Connect(c.url);
        ASSERT_TRUE(WaitFor(c.line));
        EXPECT_TRUE(RunUntil([&] { return !form->ConnectionOpen(); }));
        EXPECT_FALSE(form->player.engine().State().Active());
    }
    // A redirect without a Location is a refused reply, as any other status.
    Start(false);
    Connect(bare.Url());
    ASSERT_TRUE(WaitFor(kRefused));
    // A refused reply leaves the connection open, so the test closes it itself. The redirect
    // errors above close it without help.
    form->Button14->click();
    ASSERT_TRUE(WaitIdle());
}

// A directory's station file, told by its type or by its name: the first station plays, the
// others become rows; a list of HLS segments is not a station file.
TEST_F(WindowStream, StationFilesPlayTheirFirstStation) {
    const QByteArray& mp3 = StreamMp3();
    struct Case {
        const char* what;
        QByteArray header;
        QString path;
        QByteArray body;
    };
    ScriptedStreamServer streamA(Writes({{kIcyHeader + "\r\n\r\n" + mp3}}));
    ScriptedStreamServer streamB(Writes({{kIcyHeader + "\r\n\r\n" + mp3}}));
    // This address is only expected as a row of the playlist. It is not the first station, so the
    // test does not need it to answer.
    const QByteArray other = "http://radio.example:8000/other";
    const Case cases[] = {
        {"pls by type", "HTTP/1.1 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n", "/listen",
         "[playlist]\r\nNumberOfEntries=2\r\nFile1=" + streamA.Url().toLatin1() +
             "\r\nFile2=" + other + "\r\n"},
        {"m3u8 by name", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n", "/radio.m3u8",
         "#EXTM3U\n#EXTINF:-1,B\n" + streamB.Url().toLatin1() + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The true makes the server close after its last write. The reply states no length, so the
        // close is what marks the end of the station file.
        ScriptedStreamServer list(Writes({{c.header + c.body}}, true));
        Start(false);
        Connect(list.Url(c.path));
        ASSERT_TRUE(RunUntil([&] { return form->player.engine().State().Active(); }));
        const QString first = c.path == "/listen" ? streamA.Url() : streamB.Url();
        EXPECT_TRUE(Logged("station file: playing " + first));
        // The pls file lists two stations, the m3u8 file one. The same number is expected in the
        // log line and as the count of rows.
        const int rows = c.path == "/listen" ? 2 : 1;
        EXPECT_TRUE(Logged(QStringLiteral("station file: %1 stream addresses").arg(rows)));
        ASSERT_EQ(form->player.playlist().Count(), rows);
        EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 1);
        // Row 1 keeps the address of the station file that was entered, not that of the station
        // playing. For station files opened from disk it is the other way round: row 1 is the
        // station itself.
        EXPECT_EQ(form->player.playlist().Row(1).path, list.Url(c.path).toStdString());
        if (rows == 2) {
            EXPECT_EQ(form->player.playlist().Row(2).path, other.toStdString());
            EXPECT_EQ(form->player.playlist().Row(2).kind, "url");
        }
        form->Button14->click();
        ASSERT_TRUE(WaitIdle());
    }
    // Both the type and the name look like a station file, so only the contents can tell it apart.
    // The EXT-X-TARGETDURATION tag belongs to an HLS list of segments, and its entry must not be
    // played as a station.
    ScriptedStreamServer hls(
        Writes({{"HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n\r\n"
                 "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:1/seg1.aac\n"}},
               true));
    Start(false);
    Connect(hls.Url(QStringLiteral("/live.m3u8")));
    ASSERT_TRUE(WaitFor(
        QStringLiteral("error: an HLS playlist (pieces of one stream), not a list of stations")));
    EXPECT_TRUE(RunUntil([&] { return !form->ConnectionOpen(); }));
    EXPECT_FALSE(form->player.engine().State().Active());
}

// HTTPS against a TLS server of the test's own, its CA trusted through [RADIO] ca_file: a
// certificate for the address plays, with the request as over plain HTTP; one for another name
// or from a CA nobody trusts ends the connection before a byte of the request is sent.
// Station files saved from a directory and opened from disk, or named by a line of an M3U list:
// the first station plays, every station is a row; a file that lists none plays nothing.
TEST_F(WindowStream, StationFilesFromDiskPlayTheirFirstStation) {
    const QByteArray& mp3 = StreamMp3();
    const std::string other = "https://radio.example/other";
    struct Case {
        const char* what;
        std::string file;     // opened
        std::string contents; // of the station file; {URL} is the stream's address
        std::string list;     // an M3U list naming the station file, opened instead
    };
    const Case cases[] = {
        {"pls", "radio.pls",
         "[playlist]\r\nNumberOfEntries=2\r\nFile1={URL}\r\nTitle1=A\r\nFile2=" + other +
             "\r\nVersion=2\r\n",
         ""},
        {"m3u8", "radio.m3u8", "#EXTM3U\n#EXTINF:-1,B\n{URL}\n#EXTINF:-1,C\n" + other + "\n", ""},
        {"pls named by an M3U line", "stations/radio.pls",
         "[playlist]\nFile1={URL}\nFile2=" + other + "\n", "#EXTM3U\nstations/radio.pls\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedStreamServer stream(Writes({{kIcyHeader + "\r\n\r\n" + mp3}}));
        std::string contents = c.contents;
        // The stream's port is known only now, so the mark of five characters is replaced here.
        // Each case must contain {URL}: without it find gives npos and replace throws.
        contents.replace(contents.find("{URL}"), 5, stream.Url().toStdString());
        // Needed for the case in the stations folder. For the others the folder is already there
        // and the call does nothing.
        fs::create_directories((dir / c.file).parent_path());
        std::ofstream(dir / c.file) << contents;
        QString opened = QString::fromStdString((dir / c.file).string());
        if (!c.list.empty()) {
            std::ofstream(dir / "list.m3u") << c.list;
            opened = QString::fromStdString((dir / "list.m3u").string());
        }
        Start(false);
        // OpenItems starts playing by itself, with no Connect. In the third case the list's single
        // line has to be replaced by the two stations of the file it names, so all three cases end
        // with two rows.
        form->OpenItems({opened});
        ASSERT_TRUE(RunUntil([&] { return form->player.engine().State().Active(); }))
            << form->LogEntries().join('\n').toStdString();
        EXPECT_TRUE(stream.Request().startsWith("GET /live HTTP/1.0\r\n"));
        ASSERT_EQ(form->player.playlist().Count(), 2);
        EXPECT_EQ(form->player.playlist().nPlaylistCurrent, 1);
        EXPECT_EQ(form->player.playlist().Row(1).path, stream.Url().toStdString());
        EXPECT_EQ(form->player.playlist().Row(2).path, other);
        EXPECT_EQ(form->player.playlist().Row(2).kind, "url");
        form->Button14->click();
        ASSERT_TRUE(WaitIdle());
    }

    const fs::path empty = dir / "empty.pls";
    std::ofstream(empty) << "[playlist]\nNumberOfEntries=0\n";
    Start(false);
    form->OpenItems({QString::fromStdString(empty.string())});
    // The error is in the log as soon as OpenItems returns, so there is nothing to wait for, and
    // the idle Timer1 shows that no start was scheduled.
    EXPECT_TRUE(Logged(QString::fromStdString("error: " + empty.string() +
                                              ": the station file lists no stream address")));
    EXPECT_EQ(form->player.playlist().Count(), 0);
    EXPECT_FALSE(form->Timer1->isActive());
}

TEST_F(WindowStream, HttpsPlaysOnlyWithATrustedCertificateForItsHost) {
    // The string names what is missing and is empty when the certificates can be made. GTEST_SKIP
    // returns from the test, so none of the code below runs without the tools.
    if (const std::string missing = test::TestCertificates::Missing(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    ASSERT_TRUE(QSslSocket::supportsSsl())
        << "Qt has no TLS back-end: Debian's libqt6network6 needs libssl3 (install-deps.sh)";
    test::TestCertificates ca(dir / "ca", "Korvel Test CA");
    const auto loopback = ca.Issue("loopback", "IP:127.0.0.1");
    const auto elsewhere = ca.Issue("elsewhere", "DNS:radio.example");
    // The second authority issues a certificate with the same name and address as the good one.
    // The issuer is then the only difference, and a refusal can have no other cause.
    test::TestCertificates stranger(dir / "stranger", "Unknown CA");
    const auto unknown = stranger.Issue("loopback", "IP:127.0.0.1");
    // Collects the errors of both authorities once all certificates are issued, so a failed issue
    // is not mistaken for a refused connection later.
    ASSERT_EQ(ca.Error() + stranger.Error(), "");
    // The settings file is written by Start, so this has to stand before the first call. It then
    // holds for each Start until it is cleared.
    extraIni = "[RADIO]\nca_file=" + ca.Ca().string() + "\n";
    const QByteArray& mp3 = StreamMp3();

    ScriptedStreamServer server(
        Writes({{kIcyHeader + "\r\n\r\n" + mp3.left(4000)}, {mp3.mid(4000), 50}}),
        test::ServerTls{loopback.certificate, loopback.key});
    Start(true);
    Connect(server.Url());
    ASSERT_TRUE(WaitFor(QStringLiteral("StartPlayBackTest complete")))
        << form->LogEntries().join('\n').toStdString();
    EXPECT_EQ(server.Request().toStdString(),
              "GET /live HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                  "\r\nUser-Agent: outfile\r\nAccept: */*\r\n\r\n");
    EXPECT_TRUE(Logged(QStringLiteral("where_frame_header= 0")));
    ASSERT_TRUE(RunUntil([&] { return form->Edit4->text() == QStringLiteral("0 : 1"); }));
    form->Button14->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    const struct {
        const char* what;
        test::TestCertificates::Server certificate;
        QString reason;
    } refused[] = {
        {"another host's", elsewhere,
         QStringLiteral("The host name did not match any of the valid hosts for this "
                        "certificate")},
        {"an unknown CA's", unknown,
         QStringLiteral("The issuer certificate of a locally looked up certificate could not be "
                        "found")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        ScriptedStreamServer bad(Writes({{kIcyHeader + "\r\n\r\n" + mp3}}),
                                 test::ServerTls{c.certificate.certificate, c.certificate.key});
        Start(true);
        Connect(bad.Url());
        // The text stops after the reason, and filter looks for it inside the entries, so whatever
        // the program adds behind it does not matter.
        const QString line = "error: the certificate of 127.0.0.1 is not accepted (" + c.reason;
        ASSERT_TRUE(RunUntil([&] { return !form->LogEntries().filter(line).isEmpty(); }))
            << form->LogEntries().join('\n').toStdString();
        // The box is waited for separately, as the log line may come first.
        ASSERT_TRUE(RunUntil([&] { return !boxes.isEmpty(); }));
        EXPECT_TRUE(Logged("Error connecting to:" + bad.Url()));
        ASSERT_TRUE(WaitIdle());
        // The certificate is judged before the request is written, so the server must have
        // received nothing, not even the path.
        EXPECT_TRUE(bad.Request().isEmpty()) << "nothing is sent to a server not trusted";
        EXPECT_EQ(form->player.streamReceiver().StreamReceived(), 0);
        // Without this the next case would find the old text in boxes and its wait would end
        // before its own error.
        boxes.clear();
    }

    // Without the CA file the test's CA is trusted no more.
    extraIni.clear();
    ScriptedStreamServer untrusted(Writes({{kIcyHeader + "\r\n\r\n" + mp3}}),
                                   test::ServerTls{loopback.certificate, loopback.key});
    Start(true);
    Connect(untrusted.Url());
    ASSERT_TRUE(RunUntil([&] { return !boxes.isEmpty(); }));
    EXPECT_FALSE(form->LogEntries()
                     .filter(QStringLiteral("error: the certificate of 127.0.0.1 is not "
                                            "accepted (The issuer certificate"))
                     .isEmpty());
    EXPECT_TRUE(untrusted.Request().isEmpty());
}

// A station moved to HTTPS and its stream served elsewhere in the clear: both hops are followed.
TEST_F(WindowStream, RedirectsCrossBetweenHttpAndHttps) {
    if (const std::string missing = test::TestCertificates::Missing(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    ASSERT_TRUE(QSslSocket::supportsSsl())
        << "Qt has no TLS back-end: Debian's libqt6network6 needs libssl3 (install-deps.sh)";
    test::TestCertificates ca(dir / "ca", "Korvel Test CA");
    const auto loopback = ca.Issue("loopback", "IP:127.0.0.1");
    ASSERT_EQ(ca.Error(), "");
    extraIni = "[RADIO]\nca_file=" + ca.Ca().string() + "\n";
    ScriptedStreamServer stream(Writes({{kIcyHeader + "\r\n\r\n" + StreamMp3()}}));
    // The middle server alone speaks TLS, so the chain goes from HTTP to HTTPS and back. The
    // certificate must be accepted before the redirect behind it can be read.
    ScriptedStreamServer secure(Writes({{"HTTP/1.1 302 Found\r\nLocation: " +
                                         stream.Url("/mount").toLatin1() + "\r\n\r\n"}}),
                                test::ServerTls{loopback.certificate, loopback.key});
    ScriptedStreamServer first(
        Writes({{"HTTP/1.0 301 Moved\r\nLocation: " + secure.Url().toLatin1() + "\r\n\r\n"}}));
    Start(false);
    Connect(first.Url());
    ASSERT_TRUE(RunUntil([&] { return form->player.engine().State().Active(); }))
        << form->LogEntries().join('\n').toStdString();
    EXPECT_TRUE(Logged("redirected to " + secure.Url()));
    EXPECT_TRUE(Logged("redirected to " + stream.Url("/mount")));
    EXPECT_TRUE(secure.Request().startsWith("GET /live HTTP/1.0\r\n"));
    EXPECT_TRUE(stream.Request().startsWith("GET /mount HTTP/1.0\r\n"));
    form->Button14->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(WindowStream, HeaderSplitOverManyReads) {
    ServerScript script;
    const QByteArray header = kIcyHeader + "\r\n\r\n";
    // Each byte is a write of its own, 3 ms after the one before, so even the blank line that ends
    // the header comes in four pieces. The reader has to keep what it has and search across reads.
    for (const char c : header) {
        script.writes.push_back({QByteArray(1, c), 3});
    }
    script.writes.push_back({StreamMp3().left(5000), 20});
    ScriptedStreamServer server(script);
    Start(true);
    Connect(server.Url());
    // 5000 bytes are a small part of what playback waits for, so the test watches the status text
    // and not the engine. The count must be the body alone, with none of the header in it.
    ASSERT_TRUE(RunUntil([&] { return form->StatusText().startsWith("Received "); }));
    EXPECT_TRUE(Logged(AsLogged(kIcyHeader)));
    EXPECT_EQ(form->player.streamReceiver().StreamReceived(), 5000);
    form->Button14->click();
    EXPECT_TRUE(WaitIdle());
}

// A stream row the playlist starts itself (from the command line, a hand-over of "Open With",
// MPRIS, an M3U list whose line names an Icecast mount like a file) connects to its own
// address, also after another address was prepared, and a server answering in HTTP/1.1 plays as
// one answering in 1.0.
TEST_F(WindowStream, AStreamRowThePlaylistStartsConnectsToItsAddress) {
    const QByteArray& mp3 = StreamMp3();
    struct Case {
        const char* what;
        QByteArray status;
        QString path; // the server's mount
        bool viaList; // handed over in an M3U list
    };
    const Case cases[] = {
        {"korvel URL", "ICY 200 OK", "/live", false},
        {"an HTTP/1.1 server", "HTTP/1.1 200 OK", "/live", false},
        {"an M3U line naming a mount like a file", "HTTP/1.0 200 OK", "/live.mp3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedStreamServer server(
            Writes({{c.status + "\r\nContent-Type: audio/mpeg\r\n\r\n" + mp3.left(4000)},
                    {mp3.mid(4000), 50}}));
        Start(true);
        // Another address is prepared first, and the dialog hands back the text it was offered. If
        // the row did not set its own address, the connection would go to port 9.
        form->adress1 = "http://127.0.0.1:9/elsewhere";
        form->inputQuery = [](const QString&, const QString&, const QString& text) { return text; };
        form->Button15->click();
        QString item = server.Url(c.path);
        if (c.viaList) {
            std::ofstream(dir / "radio.m3u") << "#EXTM3U\n" << item.toStdString() << "\n";
            item = QString::fromStdString((dir / "radio.m3u").string());
        }
        form->OpenItems({item});
        ASSERT_TRUE(WaitFor(QStringLiteral("StartPlayBackTest complete")));
        EXPECT_TRUE(server.Request().startsWith("GET " + c.path.toUtf8() + " HTTP/1.0\r\n"));
        // The row's address has replaced the prepared one, also when it came through an M3U list.
        EXPECT_EQ(form->adress1, server.Url(c.path).toStdString());
        form->Button14->click();
        EXPECT_TRUE(WaitIdle());
    }
}

// A listener joins a station wherever its source is: mid-frame, or just before bytes that pass
// for a header of another rate. The stream opens at its true rate every time and plays what
// the decoder makes of the bytes as they came.
TEST_F(WindowStream, WhereverTheBodyStartsTheStreamOpensAtItsRate) {
    const QByteArray& mp3 = StreamMp3();
    // The search starts at byte 1000 and so finds a later frame than the first. A frame of 320
    // kbit/s at 44100 Hz has about 144 * 320000 / 44100 = 1044 bytes, so the offsets 1, 85, 300
    // and 1000 used below all lie inside the first frame of this array.
    const QByteArray frames = mp3.mid(mp3.indexOf("\xff\xfb", 1000)); // past the info frame
    struct Case {
        const char* what;
        QByteArray body;
    };
    std::vector<Case> cases = {{"frame-aligned", frames},
                               {"one byte into a frame", frames.mid(1)},
                               {"85 bytes into a frame", frames.mid(85)},
                               {"deep into a frame", frames.mid(1000)}};
    // A false header of each rate the stream does not have, before a frame's middle.
    const char* falseHeaders[] = {"\xff\xfb\x94\x44", "\xff\xfb\x98\x44", "\xff\xf3\x90\x44",
                                  "\xff\xf3\x94\x44", "\xff\xf3\x98\x44", "\xff\xe3\x90\x44",
                                  "\xff\xe3\x94\x44", "\xff\xe3\x98\x44"};
    for (const char* header : falseHeaders) {
        // The length 4 is given because only these four bytes are wanted. The middle of a frame
        // follows directly, so no real frame begins where the false header says one does.
        cases.push_back({header, QByteArray(header, 4) + frames.mid(300)});
    }
    for (const Case& c : cases) {
        // The names of the false-header cases are raw bytes, so they are shown as hex digits to
        // keep the trace readable.
        SCOPED_TRACE(QByteArray(c.what).toHex().toStdString());
        const QByteArray body = c.body.left(300000);
        std::vector<test::ServerWrite> writes{{"ICY 200 OK\r\n\r\n"}};
        // 300000 bytes go out as ten writes of 30000, 5 ms apart, after a header sent alone. The
        // search for a frame therefore has to begin with a body read.
        for (int at = 0; at < body.size(); at += 30000) {
            writes.push_back({body.mid(at, 30000), 5});
        }
        ScriptedStreamServer server(Writes(writes));
        Start(false);
        Connect(server.Url());
        ASSERT_TRUE(WaitFor(QStringLiteral("StartPlayBackTest complete")));
        EXPECT_EQ(form->player.engine().Format().samplesPerSec, 44100);
        const std::string capture = (dir / "capture.wav").string();
        // Counts samples of both channels: 88200 for one second. Each sample has two bytes, so the
        // comparison below covers second * 2 = 176400 bytes.
        const size_t second = 44100 * 2;
        // 3.5 s handed to the device, at most four blocks (1.7 s) of it still queued.
        ASSERT_TRUE(RunUntil([&] { return form->player.engine().Position() >= 3'500'000; }));
        form->Button14->click();
        ASSERT_TRUE(WaitIdle());
        const auto captured = test::CaptureData(capture);
        const std::vector<uint8_t> bytes(body.begin(), body.end());
        // The reference is decoded from the same bytes, from the same starting point and in blocks
        // of INPUT_BUFFER_SIZE, so it contains whatever the decoder makes of the broken first
        // frame.
        const std::vector<int16_t> decoded = test::DecodeBytes(bytes, INPUT_BUFFER_SIZE).pcm;
        // Both sizes are asserted before memcmp, which would otherwise read past the end of a
        // short buffer.
        ASSERT_GE(captured.size(), second * 2);
        ASSERT_GE(decoded.size(), second);
        EXPECT_EQ(std::memcmp(captured.data(), decoded.data(), second * 2), 0);
    }
}

TEST_F(WindowStream, RefusedRepliesTakeNothingAndStayOpenUntilClosed) {
    struct Case {
        const char* what;
        QByteArray reply;
    };
    const Case cases[] = {
        {"forbidden", "HTTP/1.1 403 Forbidden\r\nContent-Type: text/html\r\n\r\n<html>no</html>"},
        {"not found", "HTTP/1.0 404 Not Found\r\n\r\n<html>gone</html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedStreamServer server(Writes({{c.reply}}));
        Start(true);
        Connect(server.Url());
        ASSERT_TRUE(WaitFor(kRefused));
        EXPECT_TRUE(form->ConnectionOpen());
        EXPECT_FALSE(form->player.streamReceiver().Streaming());
        EXPECT_FALSE(form->player.engine().State().Active());
        // The HTML behind the refused status must not count as stream data, or it could later be
        // taken for sound.
        EXPECT_EQ(form->player.streamReceiver().StreamReceived(), 0);
        form->Button14->click();
        EXPECT_TRUE(WaitIdle());
        EXPECT_EQ(form->StatusText(), QStringLiteral("Disconnect"));
    }
}

TEST_F(WindowStream, PacingDisconnects) {
    struct Case {
        const char* what;
        bool paced;
        ServerScript script;
        QString line;
    };
    const QByteArray& mp3 = StreamMp3();
    const Case cases[] = {
        // The data runs away from real-time playback.
        {"flooding server",
         true,
         {{{"ICY 200 OK\r\n\r\n"}}, mp3, 0, 8 * mp3.size(), false},
         kTooSlow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedStreamServer server(c.script);
        Start(c.paced);
        Connect(server.Url());
        ASSERT_TRUE(WaitFor(c.line));
        ASSERT_TRUE(WaitIdle());
        const qsizetype error = IndexOf(c.line);
        // The stop must follow the error directly. value() gives an empty string when there is no
        // next entry, so a missing line fails the check and does not end the program.
        EXPECT_EQ(form->LogEntries().value(error + 1), QStringLiteral("stopping"));
        EXPECT_EQ(form->StatusText(), QStringLiteral("Disconnect"));
        EXPECT_FALSE(form->player.streamReceiver().HasStreamData());
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    }
}

// A server that stops sending, the connection left open: once playback has taken all that
// arrived it plays silence, the status says "buffering", and nothing already played is played
// again. Silent for 10 s, the connection is ended; back within 10 s, the stream plays on from
// where it stopped.
TEST_F(WindowStream, AStalledServerPlaysSilenceThenEndsOrPlaysOn) {
    const QByteArray& mp3 = StreamMp3();
    const QByteArray first = mp3.left(300000); // the first buffer and two takes more
    const QString stall = QStringLiteral("error: the server has sent nothing for 10 s; the "
                                         "stream is stopped");
    for (const bool resumes : {false, true}) {
        SCOPED_TRACE(resumes ? "resumes after 9 s" : "stalls for good");
        std::vector<test::ServerWrite> writes{{"ICY 200 OK\r\n\r\n" + first}};
        if (resumes) {
            // The pause of 9000 ms stays just under the 10 s after which the stream is given up.
            writes.push_back({mp3.mid(300000), 9000});
        }
        ScriptedStreamServer server(Writes(writes));
        Start(true);
        Connect(server.Url());
        ASSERT_TRUE(RunUntil([&] { return form->StatusText() == QStringLiteral("buffering"); },
                             std::chrono::seconds(20)));
        if (resumes) {
            // BytesSent includes the 14 bytes of the reply's header, so it passes the size of the
            // body only when practically everything has been sent.
            ASSERT_TRUE(RunUntil([&] { return server.BytesSent() > mp3.size(); },
                                 std::chrono::seconds(20)));
            // Playback takes the new bytes, and what it made of them reaches the device.
            ASSERT_TRUE(RunUntil(
                [&] {
                    // 18 blocks were taken before the gap. More than 20 therefore means that
                    // playback has gone on into the bytes sent after it.
                    return form->player.streamReceiver().StreamConsumed() > 20 * INPUT_BUFFER_SIZE;
                },
                std::chrono::seconds(20)));
            // The condition is never true, so this simply runs the event loop for 4 s. It gives
            // the new sound time to reach the device and a wrong stall message time to appear.
            RunUntil([] { return false; }, std::chrono::seconds(4));
            EXPECT_FALSE(Logged(stall));
            EXPECT_TRUE(form->player.engine().State().Active());
            form->Button14->click();
        } else {
            ASSERT_TRUE(WaitFor(stall, std::chrono::seconds(20)));
            EXPECT_EQ(form->LogEntries().value(IndexOf(stall) + 1), QStringLiteral("stopping"));
        }
        ASSERT_TRUE(WaitIdle());

        // What played is the stream's audio in order with silence where it waited.
        const auto captured = test::CaptureData((dir / "capture.wav").string());
        // The 18 whole blocks that playback takes from the first 300000 bytes. INPUT_BUFFER_SIZE
        // must not exceed 16666, or the end of this range would lie past the end of first.
        const std::vector<uint8_t> taken(first.begin(), first.begin() + 18 * INPUT_BUFFER_SIZE);
        const std::vector<int16_t> before = test::DecodeBytes(taken, INPUT_BUFFER_SIZE).pcm;
        const std::vector<uint8_t> body(mp3.begin(), mp3.end());
        const std::vector<int16_t> whole = test::DecodeBytes(body, INPUT_BUFFER_SIZE).pcm;
        std::vector<int16_t> played(captured.size() / 2);
        std::memcpy(played.data(), captured.data(), played.size() * 2);
        // The capture must be longer than the sound before the gap, because the comparison below
        // reads that many samples from it.
        ASSERT_GT(played.size(), before.size());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), played.begin()));
        // The first sample that is not zero after the sound known to come before the gap.
        // Everything in between is the silence, and in the case that stalls for good it reaches to
        // the end.
        auto gapEnd = std::find_if(played.begin() + std::ptrdiff_t(before.size()), played.end(),
                                   [](int16_t v) { return v != 0; });
        // The samples of both channels are counted together, so 44100 of them are half a second.
        EXPECT_GT(gapEnd - played.begin() - std::ptrdiff_t(before.size()), 44100)
            << "less than half a second of silence";
        if (resumes) {
            // The length of the silence is not known in advance, so both sides are lined up on
            // their first sample that is not zero: in the capture after the gap, in the full
            // decoding after the same amount of sound. Repeated or lost blocks would show as a
            // difference.
            const auto restart = std::find_if(whole.begin() + std::ptrdiff_t(before.size()),
                                              whole.end(), [](int16_t v) { return v != 0; });
            // The capture ends where the disconnect cut it and the decoding where the tone ends,
            // so only the shorter length can be compared. The next check keeps that length from
            // being trivially small.
            const size_t n = std::min<size_t>(played.end() - gapEnd, whole.end() - restart);
            EXPECT_GT(n, size_t(44100));
            EXPECT_TRUE(std::equal(gapEnd, gapEnd + std::ptrdiff_t(n), restart));
        } else {
            EXPECT_EQ(gapEnd, played.end()) << "audio after the stall";
        }
    }
}

// However a playing stream ends, STOP runs once and the device is reset once.
TEST_F(WindowStream, EveryWayAStreamEndsStopsItOnce) {
    const QByteArray& mp3 = StreamMp3();
    struct Case {
        const char* what;
        ServerScript script;
        std::function<void(TForm1&)> end; // none: the server ends it
    };
    const ServerScript playing =
        Writes({{"ICY 200 OK\r\n\r\n" + mp3.left(300000)}, {mp3.mid(300000), 100}});
    std::vector<test::ServerWrite> closing{{"ICY 200 OK\r\n\r\n"}};
    for (int at = 0; at < 300000; at += 30000) {
        closing.push_back({mp3.mid(at, 30000), 5});
    }
    const Case cases[] = {
        {"STOP", playing, [](TForm1& f) { f.Button7->click(); }},
        {"disconnect", playing, [](TForm1& f) { f.Button14->click(); }},
        {"window close", playing, [](TForm1& f) { f.close(); }},
        {"server close", Writes(closing, true), {}},
        {"data far ahead of playback",
         {{{"ICY 200 OK\r\n\r\n"}}, mp3, 0, 8 * mp3.size(), false},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedStreamServer server(c.script);
        Start(true);
        Connect(server.Url());
        // The stream must have started, or there would be nothing to stop. In the cases the server
        // ends, the stop may already have come by now, and the line is still found in the log.
        ASSERT_TRUE(WaitFor(QStringLiteral("StartPlayBackTest complete")));
        if (c.end) {
            c.end(*form);
        }
        ASSERT_TRUE(WaitIdle());
        // Exactly one, since two causes can meet at the end of a stream, such as a button and the
        // closing connection. The space at the end belongs to the entry, as whole entries are
        // compared.
        EXPECT_EQ(form->LogEntries().count(QStringLiteral("STOP key was Clicked ")), 1);
        EXPECT_EQ(form->LogEntries().count(QStringLiteral("StopPlayBackTest complete")), 1);
    }
}

// With "Reconnect when the stream drops", a server that drops a stream that plays and comes
// back a little later: playback goes on from the buffers and then from the new connection,
// without a second PLAY and its 256 KiB wait. A STOP while it waits to reconnect ends it all.
TEST_F(WindowStream, ADroppedStreamReconnectsAndStopEndsTheWait) {
    const QByteArray& mp3 = StreamMp3();
    std::vector<test::ServerWrite> writes{{"ICY 200 OK\r\n\r\n"}};
    for (int at = 0; at < 300000; at += 30000) {
        writes.push_back({mp3.mid(at, 30000), 5});
    }
    auto dropping = std::make_unique<ScriptedStreamServer>(Writes(writes, true));
    // Kept apart from the server because the replacements must listen on the same port after this
    // object is gone.
    const quint16 port = dropping->Port();
    Start(true);
    // Each form begins with its own action, so this comes after Start, and before Connect so that
    // it holds when the stream drops.
    form->ReconnectAction->trigger();
    Connect(dropping->Url());
    const QString dropped = QStringLiteral("the server closed the stream; reconnecting in 1 s "
                                           "(attempt 1 of 4)");
    ASSERT_TRUE(WaitFor(dropped)) << form->LogEntries().join('\n').toStdString();
    EXPECT_TRUE(form->player.engine().State().Active());
    EXPECT_TRUE(form->ConnectionOpen()) << "waiting to reconnect";
    // Destroying the server frees its port, so the first attempt meets a refusal. Without it that
    // attempt could be accepted and the second message would not come.
    dropping.reset();
    // Nobody listens for the first attempt; the second finds the server back.
    const QString refused =
        QStringLiteral("error: Connection refused; reconnecting in 2 s (attempt 2 of 4)");
    ASSERT_TRUE(WaitFor(refused)) << form->LogEntries().join('\n').toStdString();
    const int32_t received = form->player.streamReceiver().StreamReceived();
    // The new server goes on at byte 300000, where the old one ended. The second write waits 1000
    // ms, so the connection stays in use while the checks run.
    auto back = std::make_unique<ScriptedStreamServer>(
        Writes({{"ICY 200 OK\r\n\r\n" + mp3.mid(300000, 100000)}, {mp3.mid(400000), 1000}}),
        std::nullopt, port);
    ASSERT_TRUE(RunUntil([&] { return back->Accepted(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(RunUntil([&] { return form->player.streamReceiver().StreamReceived() > received; },
                         std::chrono::seconds(5)));
    EXPECT_TRUE(Logged("reconnected to " + back->Url()));
    // Playback takes the new bytes, having played on all along.
    ASSERT_TRUE(RunUntil([&] { return form->player.streamReceiver().StreamConsumed() > received; },
                         std::chrono::seconds(20)));
    EXPECT_TRUE(form->player.engine().State().Active());
    // One start and no stop in the log show that the engine ran through the gap and was not
    // quietly restarted.
    EXPECT_EQ(form->LogEntries().count(QStringLiteral("StartPlayBackTest complete")), 1);
    EXPECT_EQ(form->LogEntries().count(QStringLiteral("STOP key was Clicked ")), 0);

    // Dropped again; STOP during the wait: no attempt is made, the stream is over.
    const qsizetype drops = form->LogEntries().count(dropped);
    back.reset();
    // Listens on the same port during the wait, so an attempt made after STOP would be accepted
    // and noticed.
    ScriptedStreamServer after(Writes({{"ICY 200 OK\r\n\r\n" + mp3}}), std::nullopt, port);
    ASSERT_TRUE(RunUntil([&] { return form->LogEntries().count(dropped) > drops; }))
        << form->LogEntries().join('\n').toStdString();
    form->Button7->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(form->StatusText(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(form->player.streamReceiver().HasStreamData());
    // Three seconds are well over the one second announced for the attempt, so an attempt that was
    // not cancelled would have happened by now.
    RunUntil([] { return false; }, std::chrono::seconds(3));
    EXPECT_FALSE(after.Accepted()) << "an attempt after STOP";
    EXPECT_FALSE(form->ConnectionOpen());
}

// A server that stalls for 10 s while the stream plays is left and connected to again; the
// user's disconnect afterwards is final.
TEST_F(WindowStream, AStalledStreamReconnectsAndDisconnectIsFinal) {
    const QByteArray& mp3 = StreamMp3();
    ScriptedStreamServer stalling(Writes({{"ICY 200 OK\r\n\r\n" + mp3.left(300000)}}));
    Start(true);
    form->ReconnectAction->trigger();
    Connect(stalling.Url());
    // The wait is longer than usual because the 10 s of silence only begin once the server has
    // sent its 300000 bytes.
    ASSERT_TRUE(WaitFor(QStringLiteral("error: the server has sent nothing for 10 s; "
                                       "reconnecting in 1 s (attempt 1 of 4)"),
                        std::chrono::seconds(30)))
        << form->LogEntries().join('\n').toStdString();
    EXPECT_TRUE(RunUntil([&] { return stalling.PeerClosed(); })) << "the stalled connection ends";
    // The server is itself again, on the same port, before the attempt.
    ScriptedStreamServer back(
        Writes({{"ICY 200 OK\r\n\r\n" + mp3.mid(300000, 100000)}, {mp3.mid(400000), 1000}}),
        std::nullopt, stalling.Port());
    // Taken before the event loop runs again, so the growth waited for below can only come from
    // the new connection.
    const int32_t received = form->player.streamReceiver().StreamReceived();
    ASSERT_TRUE(RunUntil([&] { return form->player.streamReceiver().StreamReceived() > received; },
                         std::chrono::seconds(5)));
    EXPECT_TRUE(form->player.engine().State().Active());
    EXPECT_EQ(form->LogEntries().count(QStringLiteral("StartPlayBackTest complete")), 1);

    form->Button14->click();
    ASSERT_TRUE(WaitIdle());
    // Only the entries from here on are searched, as the log rightly holds reconnect lines from
    // before the disconnect.
    const qsizetype lines = form->LogEntries().size();
    RunUntil([] { return false; }, std::chrono::seconds(2));
    EXPECT_TRUE(form->LogEntries().mid(lines).filter(QStringLiteral("reconnect")).isEmpty());
    EXPECT_FALSE(form->ConnectionOpen());
}

// A server that does not come back: four attempts, each logged, then the stream stops as if
// reconnect were off.
TEST_F(WindowStream, AStreamWhoseServerStaysAwayStopsAfterTheLastAttempt) {
    std::vector<test::ServerWrite> writes{{"ICY 200 OK\r\n\r\n"}};
    for (int at = 0; at < 300000; at += 30000) {
        writes.push_back({StreamMp3().mid(at, 30000), 5});
    }
    ScriptedStreamServer server(Writes(writes, true));
    Start(true);
    form->ReconnectAction->trigger();
    Connect(server.Url());
    const QString last = QStringLiteral("error: Connection refused; not reconnected after 4 "
                                        "attempts, the stream is stopped");
    // The waits double, 1 + 2 + 4 + 8 = 15 s in all, and the sound sent first is received before
    // them. The limit of 60 s leaves room for both.
    ASSERT_TRUE(WaitFor(last, std::chrono::seconds(60)))
        << form->LogEntries().join('\n').toStdString();
    for (const char* line : {"the server closed the stream; reconnecting in 1 s (attempt 1 of 4)",
                             "error: Connection refused; reconnecting in 2 s (attempt 2 of 4)",
                             "error: Connection refused; reconnecting in 4 s (attempt 3 of 4)",
                             "error: Connection refused; reconnecting in 8 s (attempt 4 of 4)"}) {
        EXPECT_TRUE(Logged(QString::fromUtf8(line))) << line;
    }
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(form->StatusText(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(form->player.streamReceiver().HasStreamData());
    // The attempts all fail, yet the stream must stop once, as when a stream is dropped without
    // reconnecting.
    EXPECT_EQ(form->LogEntries().count(QStringLiteral("StopPlayBackTest complete")), 1);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

// Each attempt connects, but the server drops it after a few bytes: the attempts run out.
TEST_F(WindowStream, AServerThatDropsEveryNewConnectionIsGivenUpOn) {
    const QByteArray& mp3 = StreamMp3();
    std::vector<test::ServerWrite> writes{{"ICY 200 OK\r\n\r\n"}};
    for (int at = 0; at < 300000; at += 30000) {
        writes.push_back({mp3.mid(at, 30000), 5});
    }
    std::vector<std::unique_ptr<ScriptedStreamServer>> servers;
    servers.push_back(std::make_unique<ScriptedStreamServer>(Writes(writes, true)));
    const quint16 port = servers.front()->Port();
    Start(true);
    form->ReconnectAction->trigger();
    Connect(servers.front()->Url());
    for (int attempt = 1; attempt <= 4; ++attempt) {
        // The shift gives the waits 1, 2, 4 and 8 s for attempts 1 to 4.
        const QString line = QStringLiteral("the server closed the stream; reconnecting in %1 s "
                                            "(attempt %2 of 4)")
                                 .arg(1 << (attempt - 1))
                                 .arg(attempt);
        ASSERT_TRUE(WaitFor(line, std::chrono::seconds(30)))
            << form->LogEntries().join('\n').toStdString();
        // The next server is put up during the announced wait, on the same port. It sends 1000
        // bytes from further along, from 301000 for the first attempt, and closes.
        servers.push_back(std::make_unique<ScriptedStreamServer>(
            Writes({{"ICY 200 OK\r\n\r\n" + mp3.mid(300000 + attempt * 1000, 1000)}}, true),
            std::nullopt, port));
        ASSERT_TRUE(RunUntil([&] { return servers.back()->Finished(); }, std::chrono::seconds(20)));
    }
    // A connection that brings only 1000 bytes must not start the count of attempts afresh. If it
    // did, such a server would be called again and again without end.
    ASSERT_TRUE(WaitFor(QStringLiteral("the server closed the stream; not reconnected after 4 "
                                       "attempts, the stream is stopped")))
        << form->LogEntries().join('\n').toStdString();
    ASSERT_TRUE(WaitIdle());
}

TEST_F(WindowStream, ServerClosingMidStreamStopsPlaybackBeforeTheBuffersGo) {
    std::vector<test::ServerWrite> writes{{"ICY 200 OK\r\n\r\n"}};
    for (int at = 0; at < 300000; at += 30000) {
        writes.push_back({StreamMp3().mid(at, 30000), 5});
    }
    ScriptedStreamServer server(Writes(writes, true));
    Start(true);
    Connect(server.Url());
    ASSERT_TRUE(RunUntil([&] { return form->StatusText() == QStringLiteral("Disconnect"); }));
    // The received data is already gone while the engine may still be stopping. It must have been
    // asked to stop by then, so that it takes nothing more from those buffers.
    EXPECT_FALSE(form->player.streamReceiver().HasStreamData());
    EXPECT_TRUE(form->player.engine().State().stopRequested);
    ASSERT_TRUE(WaitIdle());
    const qsizetype started = IndexOf(QStringLiteral("StartPlayBackTest complete"));
    // IndexOf gives -1 for a missing line, and -1 would pass the order check below.
    ASSERT_GE(started, 0);
    EXPECT_LT(started, IndexOf(QStringLiteral("STOP key was Clicked ")));
    EXPECT_TRUE(Logged(QStringLiteral("StopPlayBackTest complete")));
    // The entry also contains a number of bytes that differs from run to run, so only its
    // beginning and its end are checked.
    const QStringList closed =
        form->LogEntries().filter(QStringLiteral("the server closed the stream; "));
    ASSERT_EQ(closed.size(), 1);
    EXPECT_TRUE(closed[0].endsWith(QStringLiteral(" bytes received and not played are dropped")));
}

TEST_F(WindowStream, SaveModeWritesExactlyTheBody) {
    const QByteArray& mp3 = StreamMp3();
    // The pieces are 333 bytes sent with the header, then 100000, then the rest from 100333. A
    // byte lost or doubled where two reads meet would show in the saved file.
    ScriptedStreamServer server(Writes({{kIcyHeader + "\r\n\r\n" + mp3.left(333)},
                                        {mp3.mid(333, 100000), 20},
                                        {mp3.mid(100333), 20}},
                                       true));
    Start(true);
    // The box is ticked before connecting, because the file is opened as part of Connect: its name
    // is in the log directly afterwards.
    form->CheckBox1->setChecked(true);
    Connect(server.Url());
    const std::string saved = (dir / "outtest.mp3").string();
    EXPECT_TRUE(Logged(QString::fromStdString(saved)));
    // The file is complete only when it has been closed, so it must not be read before this line.
    ASSERT_TRUE(WaitFor(QStringLiteral("fclose(fp_download)")));
    const QByteArray body = server.BodySent();
    // Shows first that the server sent the whole tone. Otherwise a body cut short and a file cut
    // short could agree with each other.
    EXPECT_EQ(body, mp3);
    EXPECT_EQ(test::ReadBytes(saved), std::vector<uint8_t>(body.begin(), body.end()));
    EXPECT_EQ(form->StatusText(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(form->player.engine().State().Active());
    EXPECT_TRUE(Logged(QStringLiteral("Bitrate: 320 Kbits/s, Extension value: 0\n")));
}

TEST_F(WindowStream, SaveModeCutsTheTitleBlocksUnlessTheyAreKeptRaw) {
    const QByteArray& mp3 = StreamMp3();
    constexpr int kMetaint = 16000;
    QByteArray sent;
    // A title block follows every full stretch of audio; the tail has none.
    for (qsizetype at = 0; at + kMetaint <= mp3.size(); at += kMetaint) {
        sent += mp3.mid(at, kMetaint);
        const QByteArray title = "StreamTitle='Song " + QByteArray::number(at) + "';";
        // The length byte counts units of 16 bytes, rounded up. The title for Song 0 has 21 bytes,
        // so (21 + 15) / 16 = 2 and it is padded with zeros to 32.
        const auto blocks = char((title.size() + 15) / 16);
        sent += blocks + title.leftJustified(blocks * 16, '\0');
    }
    // The division drops the remainder, so this begins where the loop stopped. For 570000 bytes it
    // would be 35 * 16000 = 560000, with 10000 bytes left over.
    sent += mp3.mid(mp3.size() / kMetaint * kMetaint);
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "save_raw=1" : "save_raw=0");
        ScriptedStreamServer server(
            Writes({{kIcyHeader + "\r\nicy-metaint: " + QByteArray::number(kMetaint) + "\r\n\r\n" +
                     sent.left(5000)},
                    {sent.mid(5000), 20}},
                   true));
        extraIni = raw ? "[RADIO]\nsave_raw=1\n" : "";
        Start(true);
        form->CheckBox1->setChecked(true);
        Connect(server.Url());
        ASSERT_TRUE(WaitFor(QStringLiteral("fclose(fp_download)")));
        // With save_raw the file holds the bytes as sent, title blocks included. Without it only
        // the audio remains, equal to the tone before the blocks were put in.
        const QByteArray& expected = raw ? sent : mp3;
        EXPECT_EQ(test::ReadBytes((dir / "outtest.mp3").string()),
                  std::vector<uint8_t>(expected.begin(), expected.end()));
        // The old form is gone before the next Start, so two forms do not exist at once on the
        // same capture file and the same outtest.mp3.
        form.reset();
    }
}

TEST_F(WindowStream, SaveFileThatCannotBeCreated) {
    ScriptedStreamServer server(Writes({{"ICY 200 OK\r\n\r\n" + StreamMp3().left(50000)}}, true));
    const fs::path missing = dir / "no-such-folder";
    Start(true, missing);
    form->CheckBox1->setChecked(true);
    Connect(server.Url());
    const QString path = QString::fromStdString((missing / "outtest.mp3").string());
    EXPECT_TRUE(
        Logged(QStringLiteral("error: cannot create %1, the stream is not saved").arg(path)));
    ASSERT_TRUE(RunUntil([&] { return form->StatusText() == QStringLiteral("Disconnect"); }));
    // The missing folder must not be created on the user's behalf, and the stream that cannot be
    // saved is not played instead.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(form->player.engine().State().Active());
}

TEST_F(WindowStream, FailedConnectShowsTheErrorBoxAndARetryWorks) {
    quint16 port = 0;
    {
        // Port 0 lets the system choose a free port. The probe is closed at the end of the block,
        // so the number is valid but nobody listens there and the connection is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    Start(true);
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    Connect(url);
    ASSERT_TRUE(RunUntil([&] { return !boxes.isEmpty(); }));
    EXPECT_TRUE(Logged(QStringLiteral("Error connecting to:") + url));
    EXPECT_EQ(boxes[0].toStdString(),
              QStringLiteral("Connection refused (127.0.0.1:%1).").arg(port).toStdString());
    EXPECT_EQ(form->StatusText(), QStringLiteral("connection failed"));
    EXPECT_FALSE(form->ConnectionOpen());

    ScriptedStreamServer server(Writes({{"ICY 200 OK\r\n\r\n" + StreamMp3()}}));
    form->player.playlist().Replace({{server.Url().toStdString(), "url"}});
    form->ShowPlaylist();
    emit form->StringGrid2->cellClicked(1, 1);
    // The retry is started by the timer and not by the connect button, so it also shows that a
    // failed connection leaves the playlist's own start usable.
    form->Timer1->start();
    ASSERT_TRUE(RunUntil([&] { return form->player.engine().State().Active(); }));
    form->Button7->click();
    EXPECT_TRUE(WaitIdle());
    // Still the one box of the failed attempt, so the retry and the stop have added none.
    EXPECT_EQ(boxes.size(), 1);
}

// Replies no server should give end in a line of the log and a closed or refused connection,
// never a crash or a hang.
TEST_F(WindowStream, HostileReplies) {
    // The fixed seed gives the same garbage in every run, so a failure can be repeated.
    std::mt19937 random(7);
    QByteArray garbage(200000, 0);
    for (char& b : garbage) {
        b = char(random());
    }
    struct Case {
        const char* what;
        ServerScript script;
        QString line; // in the log at the end; empty: only the close
    };
    const Case cases[] = {
        {"a header that never ends",
         {{}, QByteArray(1000, 'A'), 1, 100000, false},
         QStringLiteral("error: the server's header is too long")},
        {"binary garbage",
         {{{garbage}}, {}, 0, 0, false},
         QStringLiteral("error: the server's header is too long")},
        {"garbage after a blank line",
         {{{garbage.left(500) + "\r\n\r\n" + garbage}}, {}, 0, 0, true},
         kRefused},
        {"closed at once", {{}, {}, 0, 0, true}, {}},
        {"no body", {{{"ICY 200 OK\r\n\r\n"}}, {}, 0, 0, true}, {}},
        // It plays, as silence: the decoder finds no frame in it.
        {"a body that is not MP3",
         {{{"ICY 200 OK\r\n\r\n" + QByteArray(300000, '\0')}}, {}, 0, 0, false},
         QStringLiteral("error: GetWaveformat0 ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedStreamServer server(c.script);
        Start(false);
        Connect(server.Url());
        if (!c.line.isEmpty()) {
            ASSERT_TRUE(WaitFor(c.line));
        }
        // Some scripts close by themselves, and in others the window closes first. Either one ends
        // the wait.
        ASSERT_TRUE(RunUntil([&] { return server.Finished() || !form->ConnectionOpen(); }));
        // Pressed in every case, also when the connection is already closed. It must then do no
        // harm and leave the same final state.
        form->Button14->click();
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(form->StatusText(), QStringLiteral("Disconnect"));
        EXPECT_FALSE(form->player.streamReceiver().HasStreamData());
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    }
}

} // namespace
} // namespace korvel
