// The URL dialog and a playlist row prepare the connection; connect needs row 1 to be "url".
#include "FormFixture.h"
#include "app/StringGrid.h"

#include <QAction>
#include <QPushButton>
#include <fstream>
#include <sstream>

namespace korvel {
namespace {

using test::FormTest;

// Fixture that scripts the URL dialog. StartWithAnswer starts the form and replaces its inputQuery
// hook, which notes each question in asked; LogSince then cuts the log down to the lines that one
// step added.
class StreamUrlForm : public FormTest {
protected:
    // An empty optional plays a cancelled dialog, while an empty string is a confirmed but blank
    // answer. The hook goes in after Start, since the form has to exist first, and it keeps its
    // own copy of the answer for later clicks.
    TForm1& StartWithAnswer(std::optional<QString> answer) {
        TForm1& f = Start();
        f.inputQuery = [this, answer](const QString& caption, const QString& prompt,
                                      const QString& text) {
            asked.append({caption, prompt, text});
            return answer;
        };
        return f;
    }
    // Start-up already logs, so a test takes the log size before a step and passes it here; the
    // result is empty if the step logged nothing.
    QStringList LogSince(int from) const { return form->LogEntries().mid(from); }

    // One entry per dialog, in the order caption, prompt, preset text. Starting the form again
    // does not empty it.
    QList<QStringList> asked;
};

TEST_F(StreamUrlForm, DialogAddresses) {
    struct Case {
        QString text;
        QStringList logs; // after the text itself
        QString row;
        std::string request;
    };
    // Starts with a line break because it ends the Host line, whose port differs by case, and
    // closes with the blank line that ends an HTTP request.
    const std::string tail = "\r\nUser-Agent: outfile\r\nAccept: */*\r\n\r\n";
    const Case cases[] = {
        {"http://radio.example:8000/",
         {"radio.example", "8000", "/"},
         "http://radio.example:8000/",
         "GET / HTTP/1.0\r\nHost: radio.example:8000" + tail},
        {"http://radio.example/",
         {"radio.example", "8000", "/"},
         "http://radio.example/",
         "GET / HTTP/1.0\r\nHost: radio.example:8000" + tail},
        {"http://radio.example:8123",
         {"radio.example", "8123", "/"},
         "http://radio.example:8123",
         "GET / HTTP/1.0\r\nHost: radio.example:8123" + tail},
        {"http://radio.example/stream/1013",
         {"radio.example", "8000", "/stream/1013"},
         "http://radio.example/stream/1013",
         "GET /stream/1013 HTTP/1.0\r\nHost: radio.example:8000" + tail},
        {"listen here http://127.0.0.1:9000/live",
         {"127.0.0.1", "9000", "/live"},
         "http://127.0.0.1:9000/live",
         "GET /live HTTP/1.0\r\nHost: 127.0.0.1:9000" + tail},
        {"https://radio.example/live",
         {"radio.example", "443", "/live"},
         "https://radio.example/live",
         "GET /live HTTP/1.0\r\nHost: radio.example:443" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TForm1& f = StartWithAnswer(c.text);
        // A known earlier address shows that the dialog is preset from adress1 and not from a
        // built-in text.
        f.adress1 = "http://previous.example/";
        const int before = int(f.LogEntries().size());
        EXPECT_EQ(f.PrepareStreamUrl(TForm1::UrlSource::Dialog), 1);
        // ASSERT, because the next check indexes asked[0].
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0], (QStringList{"Computer to connect to",
                                         "Address Name:", "http://previous.example/"}));
        // The list outlives the restarted form, so the next case would count two questions without
        // this.
        asked.clear();
        EXPECT_EQ(LogSince(before), QStringList{c.text} + c.logs);
        EXPECT_EQ(f.adress1, c.text.toStdString());
        EXPECT_EQ(f.player.playlist().Count(), 1);
        EXPECT_EQ(f.player.playlist().nPlaylistCurrent, 1);
        EXPECT_EQ(f.StringGrid2->Cell(1, 1), c.row);
        EXPECT_EQ(f.StringGrid2->Cell(1, 2), QStringLiteral("url"));
        EXPECT_EQ(f.player.connection().request(), c.request);
        EXPECT_EQ(f.player.connection().tls(), c.text.startsWith("https://"));
        EXPECT_TRUE(f.bUrlReady);
        EXPECT_TRUE(boxes.isEmpty());
    }
}

TEST_F(StreamUrlForm, AddressesThatPrepareNothingNew) {
    struct Case {
        QString text;
        QString box;        // the standard error box, empty for none
        bool rowReplaced;   // the dialog's row was written before the failure
        bool addressStored; // adress1 took the text
        QStringList logs;
    };
    // The last field tells how far each text gets. In "/a:b" the colon is taken for the port's, so
    // the host part is "radio.example/a" and the port text is empty. 70000 converts but exceeds
    // 65535, hence its different message. The text with a CR is refused before the row or adress1
    // changes.
    const Case cases[] = {
        {"", "", false, false, {}},
        {"http://radio.example:80x0/",
         "'80x0' is not a valid integer value.",
         true,
         true,
         {"http://radio.example:80x0/", "radio.example", "80x0", "/"}},
        {"http://radio.example/a:b",
         "'' is not a valid integer value.",
         true,
         true,
         {"http://radio.example/a:b", "radio.example/a", "", "/a:b"}},
        {"http://radio.example:70000/",
         "'70000' is not a valid port number.",
         true,
         true,
         {"http://radio.example:70000/", "radio.example", "70000", "/"}},
        {"http://radio.example/\rX-Injected: 1",
         "",
         false,
         false,
         {"http://radio.example/\rX-Injected: 1",
          "error: the address holds control characters; it is not used"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A good address comes first, so that its request, port 8001, row and adress1 are there to
        // be compared after the second answer.
        TForm1& f = StartWithAnswer(QStringLiteral("http://first.example:8001/one"));
        f.PrepareStreamUrl(TForm1::UrlSource::Dialog);
        const std::string request = f.player.connection().request();
        // Replaces the recording hook. Capturing c by reference is fine because the click happens
        // within the same pass of the loop.
        f.inputQuery = [&c](const QString&, const QString&, const QString&) { return c.text; };
        // The first address has already set the flag; clearing it makes the later check depend on
        // the click alone.
        f.bUrlReady = false;
        const int before = int(f.LogEntries().size());
        f.Button15->click();
        // (The log box shows a CR as a line break: the first entry is compared by count only.)
        EXPECT_EQ(LogSince(before).size(), c.logs.size());
        // For the blank answer both sides are empty lists, as mid(1) of an empty list is empty.
        EXPECT_EQ(LogSince(before).mid(1), c.logs.mid(1));
        EXPECT_EQ(f.player.connection().request(), request);
        EXPECT_EQ(f.player.connection().port(), 8001);
        EXPECT_EQ(f.adress1,
                  c.addressStored ? c.text.toStdString() : "http://first.example:8001/one");
        EXPECT_EQ(f.StringGrid2->Cell(1, 1) != QStringLiteral("http://first.example:8001/one"),
                  c.rowReplaced);
        // Only a port that does not convert leaves the URL unprepared.
        EXPECT_EQ(f.bUrlReady, c.box.isEmpty());
        EXPECT_EQ(boxes, c.box.isEmpty() ? QStringList{} : QStringList{c.box});
        boxes.clear();
    }
}

TEST_F(StreamUrlForm, CancelledDialogAndPlaylistRows) {
    TForm1& f = StartWithAnswer(std::nullopt);
    const int before = int(f.LogEntries().size());
    // -1 reports the cancelled dialog, where a prepared address returns 1.
    EXPECT_EQ(f.PrepareStreamUrl(TForm1::UrlSource::Dialog), -1);
    EXPECT_FALSE(f.bUrlReady);
    EXPECT_TRUE(LogSince(before).isEmpty());

    // A click on a playlist row prepares its address without touching the grid; connect then
    // needs row 1 to be a "url" row.
    f.player.playlist().Replace({{"/music/a.wav", "wav"}, {"http://127.0.0.1:1/live", "url"}});
    f.ShowPlaylist();
    f.StringGrid2->SelectCell(2, 1);
    // The signal is emitted by hand, as no mouse is involved; the arguments are row 2, column 1,
    // and rows count from 1 like nPlaylistCurrent.
    emit f.StringGrid2->cellClicked(2, 1);
    EXPECT_EQ(f.player.playlist().nPlaylistCurrent, 2);
    EXPECT_TRUE(f.bUrlReady);
    EXPECT_EQ(f.player.connection().path(), "/live");
    EXPECT_EQ(f.player.connection().port(), 1);
    EXPECT_EQ(f.StringGrid2->Cell(1, 1), QStringLiteral("/music/a.wav"));
    // The address is prepared, yet connect refuses because row 1 is a "wav" entry.
    f.Button13->click();
    EXPECT_FALSE(f.ConnectionOpen());
    // Now row 1 is a "url" entry, and connect accepts it without another click on the grid.
    f.player.playlist().Replace({{"http://127.0.0.1:1/live", "url"}});
    f.Button13->click();
    EXPECT_TRUE(f.ConnectionOpen());
    f.Button14->click();
    EXPECT_FALSE(f.ConnectionOpen());
    EXPECT_EQ(f.StatusText(), QStringLiteral("Disconnect"));
}

// The radio menu's switch is saved at once, read at the next start, and changes the request only
// while it is on.
TEST_F(StreamUrlForm, ShowStreamTitlesAsksForThemFromTheNextRequest) {
    // The dialog below changes adress1 in memory only. Finding this older address in the file
    // afterwards shows that the switch writes its own key and leaves the others.
    WriteSettings("[URL]\nadress1=http://radio.example/\n");
    TForm1& f = StartWithAnswer(QStringLiteral("http://radio.example:8000/live"));
    EXPECT_FALSE(f.StreamTitlesAction->isChecked());
    f.Button15->click();
    const std::string plain = f.player.connection().request();
    EXPECT_EQ(plain.find("Icy-MetaData"), std::string::npos);

    f.StreamTitlesAction->trigger();
    // The plain request ends in two line breaks. Cutting the last two characters removes the blank
    // line, so the new header and a fresh blank line can follow. The prepared request changes
    // without asking for the address again.
    EXPECT_EQ(f.player.connection().request(),
              plain.substr(0, plain.size() - 2) + "Icy-MetaData: 1\r\n\r\n");
    // Reads the file anew on each call, since the switch rewrites it between the checks.
    auto saved = [this] {
        std::ifstream in(settings);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_NE(saved().find("[RADIO]\ntitles=1"), std::string::npos) << saved();
    EXPECT_NE(saved().find("adress1=http://radio.example/"), std::string::npos)
        << "the rest of the file stays";

    // A second form started from the same file; f stays in use below.
    TForm1& next = StartAgain();
    EXPECT_TRUE(next.StreamTitlesAction->isChecked());
    EXPECT_TRUE(next.player.connection().askTitles());

    // Switching off restores the request byte for byte, and the file gets titles=0 instead of
    // losing the key.
    f.StreamTitlesAction->trigger();
    EXPECT_EQ(f.player.connection().request(), plain);
    EXPECT_NE(saved().find("titles=0"), std::string::npos) << saved();
}

} // namespace
} // namespace korvel
