// The close that comes from outside the window: real exit signals (ExitSignals) while the real,
// modal error box of a failed close is open, and the ends the loss of the window or its display
// asks for.
#include "app/OutsideClose.h"

#include "FormFixture.h"
#include "app/ExitSignals.h"
#include "settings/IniFile.h"
#include "support/EventLoop.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <deque>

namespace korvel {
namespace {

using test::RunUntil;

const QString kCancelled = QStringLiteral(
    "'x' is not a valid integer value.\nEQ4: the close is cancelled and the window stays open.");
const QString kUnsaved = QStringLiteral(
    "error: 'x' is not a valid integer value.\nEQ4: this box and the settings after it are not "
    "saved.");

class CloseFromOutside : public test::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        // The error box as the program shows it: modal, with its own event loop. What the user
        // or the system does while it is open runs from that loop.
        SetErrorBox([this](QWidget* parent, const QString& text) {
            boxes.append(text);
            shownOverWindow.append(parent != nullptr && parent->isVisible());
            if (atBox.empty()) {
                return; // not expected: recorded only, so that nothing waits on it
            }
            QTimer::singleShot(0, parent, atBox.front());
            atBox.pop_front();
            QMessageBox::critical(parent, QString(), text);
        });
    }
    // The window with a bad level box, its outside close and the exit signals.
    TForm1& Open() {
        status = -1;
        TForm1& f = StartAgain();
        f.show();
        f.Edit9->setText(QStringLiteral("x"));
        outside = std::make_unique<OutsideClose>(f, [this](int s) { status = s; });
        return f;
    }
    static std::function<void()> Raise(int signal) {
        return [signal] { ::raise(signal); };
    }

    // What runs inside each box shown, in order.
    std::deque<std::function<void()>> atBox;
    QList<bool> shownOverWindow;
    std::unique_ptr<OutsideClose> outside;
    int status = -1;
};

// The box of a failed close is open (after 終了 or the window manager's close) when SIGTERM comes:
// the close runs again and is abandoned again over the open window; Ctrl+C then ends the program
// with what could be saved, or with everything once the box was corrected in between.
TEST_F(CloseFromOutside, ASignalWhileTheBoxIsOpenClosesAndTheNextOneEnds) {
    const struct {
        bool firstByButton;
        bool correctedBeforeTheSecond;
        int status;
    } cases[] = {{false, false, 1}, {true, false, 1}, {false, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstByButton << c.correctedBeforeTheSecond);
        boxes.clear();
        shownOverWindow.clear();
        std::filesystem::remove(settings);
        TForm1& f = Open();
        ExitSignals exitSignals([this] { outside->Request(); });
        atBox = {Raise(SIGTERM), [&f, c] {
                     if (c.correctedBeforeTheSecond) {
                         f.Edit9->setText(QStringLiteral("2"));
                     }
                     ::raise(SIGINT);
                 }};
        if (c.firstByButton) {
            f.Button1->click();
        } else {
            EXPECT_FALSE(f.close());
        }
        ASSERT_TRUE(RunUntil([&] { return status >= 0; }));

        EXPECT_EQ(status, c.status);
        EXPECT_EQ(boxes, QStringList({kCancelled, kCancelled})) << "the signal ran the close";
        EXPECT_EQ(shownOverWindow, QList<bool>({true, true}));
        EXPECT_FALSE(f.isVisible());
        EXPECT_TRUE(f.player.engine().IsShutDown()) << "released";
        const IniFile ini(settings);
        EXPECT_TRUE(ini.ValueExists("EQ3", "dB"));
        EXPECT_EQ(ini.ValueExists("EQ4", "dB"), c.correctedBeforeTheSecond);
        EXPECT_EQ(ini.ValueExists("URL", "adress2"), c.correctedBeforeTheSecond);
        EXPECT_EQ(f.LogEntries().contains(kUnsaved), !c.correctedBeforeTheSecond);
    }
}

TEST_F(CloseFromOutside, AGoodSaveEndsAtTheFirstSignal) {
    TForm1& f = Open();
    f.Edit9->setText(QStringLiteral("-4"));
    ExitSignals exitSignals([this] { outside->Request(); });
    ::raise(SIGHUP);
    ASSERT_TRUE(RunUntil([&] { return status >= 0; }));
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(IniFile(settings).ReadInteger("EQ4", "dB", 0), -4);
}

// With the window gone there is no box to correct: the end saves what it can and shows nothing.
TEST_F(CloseFromOutside, TheWindowOrDisplayGoneEndsWithWhatCanBeSaved) {
    for (const bool display : {false, true}) {
        SCOPED_TRACE(display);
        boxes.clear();
        std::filesystem::remove(settings);
        TForm1& f = Open();
        if (display) {
            // Lost while a handler waits on its dialog: nothing after this call runs in the
            // program, so the close does not wait for the handler.
            f.openSongDialog = [this] {
                outside->EndNow();
                EXPECT_EQ(status, 1);
                return QString();
            };
            f.Button5->click();
        } else {
            outside->End();
            ASSERT_TRUE(RunUntil([&] { return status >= 0; }));
        }
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(boxes.isEmpty());
        EXPECT_FALSE(f.isVisible());
        EXPECT_TRUE(f.LogEntries().contains(kUnsaved));
        const IniFile ini(settings);
        EXPECT_TRUE(ini.ValueExists("EQ3", "dB"));
        EXPECT_FALSE(ini.ValueExists("EQ4", "dB"));
    }
}

} // namespace
} // namespace korvel
