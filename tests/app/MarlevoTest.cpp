#include "app/Marlevo.h"

#include "app/Fonts.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "eq/view/ResponseView.h"
#include "support/TempDir.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace korvel {
namespace {

class MarlevoLayout : public ::testing::Test {
protected:
    // Runs once before the first window is built, so the Japanese texts are measured with the
    // fonts they are drawn in.
    static void SetUpTestSuite() { UseJapaneseFontFallback(); }
    // A settings file of the test's own, not there yet.
    const test::TempDir settingsDir;
    // Declared after settingsDir on purpose: members are built in order and destroyed in reverse,
    // so the folder exists before the window gets its path and is removed only after the window is
    // gone.
    TForm1 form{nullptr, settingsDir.path() / "korvel.INI"};
};

TEST_F(MarlevoLayout, TitleAndPages) {
    EXPECT_EQ(form.windowTitle(),
              QStringLiteral("Korvel\u3000WAVEの低レベル関数をもちいた再生の基本プログラムと"
                             "バストレブルなどの効果音\u30002014年8月,2016年11月"));
    const QStringList pages = {QStringLiteral("周波数特性"), QStringLiteral("フィルターの係数"),
                               QStringLiteral("フィルターの説明"), QStringLiteral("PlayList"),
                               QStringLiteral("テストフロー")};
    // Stops the test on a wrong page count, as the loop would otherwise ask for pages that do not
    // exist.
    ASSERT_EQ(form.PageControl1->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(form.PageControl1->tabText(i), pages[i]);
    }
    // parentWidget() is the direct parent, so these checks also fail if a control is put into a
    // container inside its page.
    EXPECT_EQ(form.PaintBox1->parentWidget(), form.TabSheet1);
    EXPECT_EQ(form.StringGrid1->parentWidget(), form.TabSheet2);
    EXPECT_EQ(form.StringGrid2->parentWidget(), form.TabSheet4);
    EXPECT_EQ(form.Memo2->parentWidget(), form.TabSheet4);
    EXPECT_EQ(form.Button43->parentWidget(), form.TabSheet5);
    EXPECT_FALSE(form.TabSheet5->isAncestorOf(form.Memo1));
}

// What a control shows.
QString Shown(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        return b->text();
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        return e->text();
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        return l->text();
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        return g->title();
    }
    return {};
}

// The layout texts, and for the band editor and the mix boxes what start-up with no settings file
// shows in them.
TEST_F(MarlevoLayout, ControlsStartWithTheirLayoutTexts) {
    // Without this each control would report itself as invisible. In the table, false means that
    // the control sits on a page that is not current or is one of the hidden test-flow options.
    form.show();
    const struct {
        const char* name;
        const char* type;
        const char* text;
        bool visible;
    } cases[] = {
        // transport and position
        {"Button6", "QPushButton", "PLAY", true},
        {"Button7", "QPushButton", "STOP", true},
        {"Button11", "QPushButton", "PASUE", true},
        {"Edit4", "QLineEdit", "", true},
        // conversion export
        {"Button32", "QPushButton", "変換書き出し", false},
        // simultaneous writing and the test-flow options
        {"CheckBox3", "QCheckBox", "同時書き出し outest.wav", false},
        {"CheckBox9", "QCheckBox", "入力で絶対値にする", false},
        {"CheckBox10", "QCheckBox", "入力を2乗する (32768で割る)", false},
        {"CheckBox11", "QCheckBox", "平方根をとる", false},
        {"Button43", "QPushButton", "0", false},
        {"CheckBox6", "QCheckBox", "テストフロー", true},
        {"Edit18", "QLineEdit", "0", true},
        {"Edit19", "QLineEdit", "0", true},
        // response view options
        {"CheckBox5", "QCheckBox", "位相特性も青で表示90度9ｄB", true},
        {"CheckBox7", "QCheckBox", "スケール拡大", true},
        // band editor, levels, volume
        {"Edit13", "QLineEdit", "1", true},
        {"Label13", "QLabel", "EQ番号の設定", true},
        {"Label22", "QLabel", "NON", true},
        {"Edit1", "QLineEdit", "0.00", true},
        {"Edit2", "QLineEdit", "1000", true},
        {"Edit3", "QLineEdit", "0.71", true},
        {"RadioGroup1", "korvel::RadioGroup", "フィルタの次数の設定", true},
        {"Button35", "QPushButton", "(L+R )/2 BPF", true},
        {"Button36", "QPushButton", "H.PF. boost", true},
        {"Edit17", "QLineEdit", "0", true},
        {"Button12", "QPushButton", "EQ SET: unit dB ", true},
        {"Edit6", "QLineEdit", "0", true},
        {"Label21", "QLabel", "通常 0から -10程度の整数", true},
        {"Button4", "QPushButton", "設定のリセット", true},
        {"Edit21", "QLineEdit", "44100", false},
        {"Button44", "QPushButton", "Fs変更", false},
        // start-up, presets, closing and sleep timer
        {"Button1", "QPushButton", "終了", true},
        {"Button40", "QPushButton", "memory 5", true},
        {"Button39", "QPushButton", "call 5", true},
        {"Edit14", "QLineEdit", "", true},
        {"Edit15", "QLineEdit", "30", true},
        {"Label28", "QLabel", "タイマーはオフです", true},
        {"Button16", "QPushButton", "Sleep Timer ON/OFF", true},
        // playlist
        {"Button5", "QPushButton", "曲の読み込み", false},
        {"Button18", "QPushButton", "曲の追加", false},
        {"Button17", "QPushButton", "Read PlayListFile (*.m3u)", false},
        {"Button30", "QPushButton", "Save PlayListFile", false},
        {"Button19", "QPushButton", "|<<", false},
        {"Button20", "QPushButton", ">>|", false},
        // stream
        {"Label27", "QLabel", "Shout cast", true},
        {"Button15", "QPushButton", "URLの設定", true},
        {"Button13", "QPushButton", "URL connect", true},
        {"Button14", "QPushButton", "disconnect", true},
        {"CheckBox1", "QCheckBox", "ファイルに保存する。", true},
        // low-pass switch
        {"CheckBox2", "QCheckBox", "0.9*Fs/2 LPF Only .WAV", true},
    };
    for (const auto& c : cases) {
        const QList<QWidget*> found = form.findChildren<QWidget*>(QLatin1String(c.name));
        // Exactly one match is required, so a missing control and an object name used twice both
        // fail.
        ASSERT_EQ(found.size(), 1) << c.name;
        QWidget* w = found.front();
        // The class name from the meta object includes the namespace, hence "korvel::RadioGroup"
        // in the table.
        EXPECT_STREQ(w->metaObject()->className(), c.type) << c.name;
        EXPECT_EQ(Shown(w), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(w->isVisible(), c.visible) << c.name;
    }
    // The pages of the hidden ones: only the special options stay hidden on their own page.
    form.PageControl1->setCurrentWidget(form.TabSheet4);
    EXPECT_TRUE(form.Button32->isVisible());
    form.PageControl1->setCurrentWidget(form.TabSheet5);
    EXPECT_TRUE(form.Button43->isVisible());
    EXPECT_EQ(form.Button43->toolTip(), QStringLiteral("特殊な処理"));
    // Their page is current at this point, so being invisible means that the options themselves
    // are hidden.
    for (QWidget* option : form.testFlowOptions) {
        EXPECT_FALSE(option->isVisible()) << Shown(option).toStdString();
    }
    EXPECT_EQ(form.testFlowOptions.size(), 8);
}

TEST_F(MarlevoLayout, CheckBoxesAndOrderSelectorStartAsTheLayoutSays) {
    EXPECT_TRUE(form.CheckBox4->isChecked());
    EXPECT_TRUE(form.CheckBox8->isChecked());
    for (QCheckBox* box :
         {form.CheckBox1, form.CheckBox2, form.CheckBox3, form.CheckBox5, form.CheckBox6,
          form.CheckBox7, form.CheckBox9, form.CheckBox10, form.CheckBox11}) {
        // The failure message names the box, since the loop runs the same check on nine of them.
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    }
    ASSERT_EQ(form.RadioGroup1->Count(), 2);
    EXPECT_EQ(form.RadioGroup1->Item(0)->text(), QStringLiteral("１次の　LPF/HPF"));
    EXPECT_EQ(form.RadioGroup1->Item(1)->text(), QStringLiteral("２次の LPF/HPF"));
    EXPECT_EQ(form.RadioGroup1->ItemIndex(), 1);
    EXPECT_TRUE(form.Memo1->isReadOnly());
    // value(0) gives an empty text when the log is empty, so the check fails cleanly instead of
    // reading past the end.
    EXPECT_EQ(form.LogEntries().value(0), QStringLiteral("EQ no.1"));
    EXPECT_TRUE(form.Edit14->text().isEmpty());
}

// The object names do not follow the band numbers without gaps: Edit6 is the volume and Edit13 the
// band number, so band 2 is Edit7 and band 8 is Edit16. Code that needs a band's box has to go
// through levelEdits.
TEST_F(MarlevoLayout, LevelBoxesInBandOrder) {
    const char* const names[] = {"Edit5",  "Edit7",  "Edit8",  "Edit9", "Edit10",
                                 "Edit11", "Edit12", "Edit16", "Edit17"};
    for (int band = 0; band < 9; ++band) {
        EXPECT_EQ(form.levelEdits[band]->objectName(), QLatin1String(names[band]));
        EXPECT_EQ(form.levelEdits[band]->accessibleName(), QStringLiteral("EQ%1").arg(band + 1));
    }
}

TEST_F(MarlevoLayout, EveryNamedControlHasAnAccessibleName) {
    int named = 0;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) {
            continue;
        }
        // Named by their text, empty until there is something to say (tested on their own).
        if (w == form.StatusPanel0 || w == form.clipLabel) {
            continue;
        }
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr) << w->objectName().toStdString();
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
        ++named;
    }
    EXPECT_GT(named, 90);
    EXPECT_EQ(form.Edit13->accessibleName(), QStringLiteral("EQ番号の設定"));
    EXPECT_EQ(form.Edit21->accessibleName(), QStringLiteral("Fs"));
    EXPECT_EQ(form.Edit18->accessibleName(), QStringLiteral("MIX1"));
    EXPECT_EQ(form.Edit14->accessibleName(), QStringLiteral("メモの設定"));
    EXPECT_EQ(form.Edit15->accessibleName(), QStringLiteral("Edit15"));
    EXPECT_EQ(form.StringGrid2->accessibleName(), QStringLiteral("StringGrid2"));
    EXPECT_EQ(form.Memo1->accessibleName(), QStringLiteral("Memo1"));
    EXPECT_EQ(form.Button6->accessibleName(), QStringLiteral("PLAY"));
}

// The recorded list grows only when the selection moves to another item, whether by code or by
// mouse. Each later comparison holds the full history, so an unwanted signal at any step shows up.
TEST_F(MarlevoLayout, OrderSelectorRunsItsHandlerOnlyWhenTheItemChanges) {
    QList<int> clicks;
    QObject::connect(form.RadioGroup1, &RadioGroup::itemClicked,
                     [&](int index) { clicks.append(index); });
    form.RadioGroup1->SetItemIndex(1); // already selected
    EXPECT_TRUE(clicks.isEmpty());
    form.RadioGroup1->SetItemIndex(0);
    EXPECT_EQ(clicks, QList<int>({0}));
    EXPECT_EQ(form.RadioGroup1->ItemIndex(), 0);
    form.RadioGroup1->Item(0)->click(); // the user clicks the selected item again
    EXPECT_EQ(clicks, QList<int>({0}));
    form.RadioGroup1->Item(1)->click();
    EXPECT_EQ(clicks, QList<int>({0, 1}));
    form.RadioGroup1->SetItemIndex(5); // past the end: the last item, already selected
    EXPECT_EQ(clicks, QList<int>({0, 1}));
    // -1 clears the selection without a signal; the final list proves that, as it gains only the 1
    // of the next call. Item 1 counts as a change again because nothing was selected in between.
    form.RadioGroup1->SetItemIndex(-1);
    EXPECT_EQ(form.RadioGroup1->ItemIndex(), -1);
    form.RadioGroup1->SetItemIndex(1);
    EXPECT_EQ(clicks, QList<int>({0, 1, 1}));
}

// Several handlers rely on a text set from code running the box's change handler, also from
// inside that handler (Edit14 has no handler of its own).
TEST_F(MarlevoLayout, EditBoxChangeRunsOnlyWhenTheTextDiffers) {
    QStringList seen;
    QObject::connect(form.Edit14, &QLineEdit::textChanged, [&](const QString& text) {
        seen.append(text);
        // Changes the text from inside its own change signal. The second signal runs nested in the
        // first, so the list reads "12" and then "2", and the box ends at "2" because setting "2"
        // triggers nothing further.
        if (text == QLatin1String("12")) {
            form.Edit14->setText(QStringLiteral("2"));
        }
    });
    // The box is already empty, so this is no change and must not signal.
    form.Edit14->setText(QString());
    EXPECT_TRUE(seen.isEmpty());
    form.Edit14->setText(QStringLiteral("12"));
    EXPECT_EQ(seen, QStringList({QStringLiteral("12"), QStringLiteral("2")}));
    EXPECT_EQ(form.Edit14->text(), QStringLiteral("2"));
}

TEST_F(MarlevoLayout, LogAppendsOneEntryPerCall) {
    // Removes the entries written at start-up, so that the counts below belong to this test.
    form.Memo1->clear();
    form.Log(QStringLiteral("+File Open"));
    form.Log(QStringLiteral("first\nsecond"));
    form.Log(QString());
    form.Log(QStringLiteral("FFT2_clss0 rt_code0= 0"));
    EXPECT_EQ(form.LogEntries(),
              QStringList({QStringLiteral("+File Open"), QStringLiteral("first\nsecond"), QString(),
                           QStringLiteral("FFT2_clss0 rt_code0= 0")}));
    EXPECT_EQ(form.Memo1->toPlainText(),
              QStringLiteral("+File Open\nfirst\nsecond\n\nFFT2_clss0 rt_code0= 0"));
    // An entry is one text block, even with a line break inside it. The plain text has five lines,
    // but the four calls made four blocks, which is how LogEntries can tell an entry's own line
    // breaks from the borders between entries.
    EXPECT_EQ(form.Memo1->document()->blockCount(), 4);
}

// Labels that show a value keep their name and carry the value they show as their accessible
// description, so a screen reader hears the band's type, the timer's state and the status.
TEST_F(MarlevoLayout, ValueLabelsDescribeWhatTheyShow) {
    auto description = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Description);
    };
    form.Button8->click();
    EXPECT_EQ(form.Label22->accessibleName(), QStringLiteral("種類"));
    EXPECT_EQ(form.Label22->text(), QStringLiteral("LPF"));
    EXPECT_EQ(description(form.Label22), QStringLiteral("LPF"));
    form.Button9->click();
    EXPECT_EQ(description(form.Label22), QStringLiteral("HPF"));

    EXPECT_EQ(description(form.Label28), QStringLiteral("タイマーはオフです"));
    form.Button16->click();
    EXPECT_EQ(description(form.Label28), form.Label28->text());
    EXPECT_NE(form.Label28->text(), QStringLiteral("タイマーはオフです"));
    form.Button16->click();
    EXPECT_EQ(description(form.Label28), QStringLiteral("タイマーはオフです"));
}

// The status bar's labels are what they say: a screen reader announces their current text, not
// "StatusBar1" or "clip count", and follows each change.
TEST_F(MarlevoLayout, StatusBarLabelsAreNamedByTheirText) {
    auto name = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    for (const QString& status :
         {QStringLiteral("Connect to: radio.example"), QStringLiteral("buffering"), QString()}) {
        form.SetStatus(status);
        EXPECT_EQ(name(form.StatusPanel0), status);
    }
    ClipCount clips;
    form.ShowClipCount(clips);
    EXPECT_EQ(name(form.clipLabel), form.clipLabel->text());
    clips.clipped = 12;
    clips.peak = 65536.0f;
    form.ShowClipCount(clips);
    EXPECT_EQ(name(form.clipLabel), QStringLiteral("clipped 12 samples, peak +6.0 dBFS"));
}

TEST_F(MarlevoLayout, StatusPanelZero) {
    form.SetStatus(QStringLiteral("Connect to: radio.example"));
    EXPECT_EQ(form.StatusText(), QStringLiteral("Connect to: radio.example"));
    // QMainWindow::statusBar() creates a bar if none was set, so equality shows that StatusBar1 is
    // the one installed.
    EXPECT_EQ(form.statusBar(), form.StatusBar1);
    EXPECT_GE(form.StatusPanel0->minimumWidth(), 50);
}

TEST_F(MarlevoLayout, Grids) {
    EXPECT_EQ(form.StringGrid2->columnCount(), 4);
    // Row 0 holds the headers, which leaves rows 1 to 511 for the playlist.
    EXPECT_EQ(form.StringGrid2->rowCount(), 512);
    const char* const headers[] = {"No.", "file path", "kind", "state"};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(form.StringGrid2->Cell(0, c), QLatin1String(headers[c]));
    }
    // The layout's widths, wider where the font needs it: headers, row numbers and kinds are
    // shown whole, not cut to "ki…".
    const int widths[] = {30, 500, 30, 30};
    const QStringList shown[] = {
        {"No.", "511"}, {"file path"}, {"kind", "wav", "mp3", "wma", "url"}, {"state"}};
    const QFontMetrics metrics = form.StringGrid2->fontMetrics();
    // Item text is drawn with this margin on the left and on the right, so a column offers the
    // text its width less twice the margin.
    const int margin = form.StringGrid2->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr,
                                                              form.StringGrid2) +
                       1;
    for (int c = 0; c < 4; ++c) {
        const int width = form.StringGrid2->columnWidth(c);
        EXPECT_GE(width, widths[c]) << c;
        for (const QString& text : shown[c]) {
            // elidedText returns the text unchanged when it fits; a text that was cut would end in
            // an ellipsis and differ.
            EXPECT_EQ(metrics.elidedText(text, Qt::ElideRight, width - 2 * margin), text)
                << text.toStdString() << " in a column of " << width;
        }
    }
    // An upper bound as well, since a very wide column would pass the checks for cut text.
    EXPECT_LT(form.StringGrid2->columnWidth(2), 80) << "sized to the content, no more";
    EXPECT_EQ(form.StringGrid2->Cell(1, 0), QStringLiteral("1"));
    EXPECT_EQ(form.StringGrid2->Cell(511, 0), QStringLiteral("511"));
    EXPECT_TRUE(form.StringGrid2->Cell(1, 1).isEmpty());
    EXPECT_EQ(form.StringGrid2->editTriggers(), QAbstractItemView::NoEditTriggers);

    form.StringGrid2->SetCell(3, 1, QStringLiteral("/music/a.wav"));
    form.StringGrid2->SelectCell(3, 1);
    EXPECT_EQ(form.StringGrid2->currentRow(), 3);
    EXPECT_EQ(form.StringGrid2->currentColumn(), 1);
    // The current cell stays at row 3, as the next check shows: the request is dropped, not moved
    // to the nearest free row.
    form.StringGrid2->SelectCell(0, 1); // a fixed cell cannot be current
    EXPECT_EQ(form.StringGrid2->currentRow(), 3);
    form.StringGrid2->SetCell(600, 1, QStringLiteral("beyond")); // outside: ignored
    EXPECT_TRUE(form.StringGrid2->Cell(600, 1).isEmpty());

    EXPECT_EQ(form.StringGrid1->columnCount(), 7);
    EXPECT_EQ(form.StringGrid1->rowCount(), 10);
    EXPECT_GE(form.StringGrid1->columnWidth(3), 72);
    EXPECT_NE(form.StringGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Band cells can be edited, while row 0 and column 0 stay fixed. The edit triggers alone do
    // not show this, because they apply to the whole grid.
    EXPECT_TRUE(form.StringGrid1->item(3, 4)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(form.StringGrid1->item(0, 4)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(form.StringGrid1->item(3, 0)->flags() & Qt::ItemIsEditable);
}

// Intervals are in milliseconds, so 60000 is one minute. A timer that is not single-shot keeps
// firing until it is stopped.
TEST_F(MarlevoLayout, TimersAreSetUpButNotRunning) {
    EXPECT_EQ(form.Timer1->interval(), 200);
    EXPECT_EQ(form.Timer2->interval(), 60000);
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_FALSE(form.Timer2->isActive());
    EXPECT_FALSE(form.Timer1->isSingleShot());
}

TEST_F(MarlevoLayout, ExitButtonClosesTheWindow) {
    form.show();
    // Needed for the last check to mean something: a window that never appeared would also be
    // invisible at the end.
    ASSERT_TRUE(form.isVisible());
    form.Button1->click();
    EXPECT_FALSE(form.isVisible());
}

// The grid is drawn for the size the view has once the window shows; the flat chain of a start
// with no settings file lies on the 0 dB line.
TEST_F(MarlevoLayout, ResponseViewShowsTheFlatChainOnItsGrid) {
    form.show();
    // Delivers the resize that comes with showing. Until then the view does not have its final
    // size, and the background and plot width would belong to another one.
    QApplication::processEvents();
    ResponseView* view = form.PaintBox1;
    ASSERT_GE(view->width(), 400);
    EXPECT_EQ(view->background().size(), view->size());
    EXPECT_EQ(view->plotW, view->width() - 80);
    const QImage image = view->grab().toImage();
    const int y = int(view->RowOf(0.0, ResponseView::Bottom(0, false)));
    // The column halfway between two plot points: red there means that the curve is drawn as a
    // connected line. Widget coordinates are used as image pixels, which holds at a device pixel
    // ratio of 1.
    const int x = int((view->plotX[40] + view->plotX[41]) / 2);
    EXPECT_EQ(image.pixelColor(x, y), QColor(Qt::red));
    // Three rows above the curve the background shows again, so the red is a thin line and not a
    // filled area.
    EXPECT_EQ(image.pixelColor(x, y - 3), QColor(Qt::white));
}

// Runs the layout passes the scrolling content needs after a change of size or text.
void Settle() {
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

// Whether the area holds anything but white.
bool HasInk(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) != QColor(Qt::white)) {
                return true;
            }
        }
    }
    return false;
}

// Whatever size the window takes, and back, the grid is drawn for the view's size: no white
// margin beside it, and its -30 dB line and the Hz labels under it are in view.
TEST_F(MarlevoLayout, TheResponseGridFollowsTheViewsSize) {
    form.show();
    ResponseView* view = form.PaintBox1;
    for (const QSize size : {QSize(1400, 1000), QSize(1366, 700), QSize(1024, 700),
                             QSize(1600, 1100), QSize(1400, 1000)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        form.resize(size);
        Settle();
        EXPECT_EQ(view->background().size(), view->size());
        EXPECT_EQ(view->plotW, view->width() - 80);
        const QImage image = view->grab().toImage();
        const int bottom = int(view->RowOf(-30, ResponseView::Bottom(0, false)));
        ASSERT_LT(bottom, view->height() - 8);
        const int right = view->plotW + 40;
        EXPECT_EQ(image.pixelColor(right - 1, bottom), QColor(Qt::black)) << "-30 dB line";
        EXPECT_EQ(image.pixelColor(right, int(view->RowOf(20, -30))), QColor(Qt::black));
        const int kHz = view->ColumnOf(1000);
        EXPECT_TRUE(HasInk(image, QRect(kHz - 16, bottom + 1, 40, view->height() - bottom - 1)))
            << "1000Hz label";
    }
}

// The peak label keeps one width, wide enough for any peak: a saved set-up with a peak of more
// digits neither widens the panel it shares with the level boxes nor has its text cut.
TEST_F(MarlevoLayout, ThePeakLabelKeepsItsWidth) {
    form.show();
    Settle();
    QWidget* panel = form.peakLabel->parentWidget();
    const int width = panel->width();
    const int minimum = panel->minimumSizeHint().width();
    const auto savedFile = settingsDir.path() / "saved.INI";
    std::ofstream(savedFile) << "[GAIN]\ngain_adj=12\n";
    TForm1 saved(nullptr, savedFile);
    saved.show();
    Settle();
    EXPECT_EQ(saved.peakLabel->text(), QStringLiteral("peak +12.0 dB"));
    EXPECT_EQ(saved.peakLabel->parentWidget()->minimumSizeHint().width(), minimum);
    for (const char* text : {"peak +12.0 dB", "peak -1888.8 dB", "peak not finite"}) {
        SCOPED_TRACE(text);
        form.peakLabel->setText(QLatin1String(text));
        Settle();
        EXPECT_EQ(panel->minimumSizeHint().width(), minimum);
        EXPECT_EQ(panel->width(), width);
        EXPECT_LE(form.peakLabel->fontMetrics().horizontalAdvance(QLatin1String(text)),
                  form.peakLabel->contentsRect().width());
    }
}

// The visible controls of the form that the user sees as one thing each.
QList<QWidget*> VisibleControls(TForm1& form) {
    QList<QWidget*> controls;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QLabel*>(w) || qobject_cast<QAbstractScrollArea*>(w) ||
                             dynamic_cast<ResponseView*>(w) != nullptr;
        // Parts of composite widgets (scroll areas, tab bars, the status bar) are left out.
        const QWidget* parent = w->parentWidget();
        // Only direct children of a scroll area are dropped, such as its viewport. Controls deeper
        // inside the window's scrolled content have another parent and stay in the list.
        const bool part = w->objectName().startsWith(QLatin1String("qt_")) ||
                          qobject_cast<QRadioButton*>(w) != nullptr || w->inherits("QTabBar") ||
                          qobject_cast<const QAbstractScrollArea*>(parent) != nullptr ||
                          (parent != nullptr && parent->inherits("QStatusBar"));
        // The scroll area of the window itself passes this test too, so callers keep only what
        // lies inside the content widget.
        if (control && !part && w->isVisible()) {
            controls.append(w);
        }
    }
    return controls;
}

// The scrolling area that holds every control but the status bar.
QScrollArea* Content(TForm1& form) {
    // Null if the central widget is ever something else; the callers use the result without
    // checking it.
    return qobject_cast<QScrollArea*>(form.centralWidget());
}

// Every visible control lies inside the window's content and no two overlap.
void ExpectTidyLayout(TForm1& form, const std::string& where) {
    // The scrolling content lays out in more than one pass: let every pending pass run.
    for (int pass = 0; pass < 4; ++pass) {
        // Layout requests are posted, not handled at once, and handling one can post the next.
        // Rectangles read too early would be those of an unfinished layout.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
    QWidget* content = Content(form)->widget();
    QList<QWidget*> controls;
    for (QWidget* w : VisibleControls(form)) {
        if (content->isAncestorOf(w)) {
            controls.append(w);
        }
    }
    // With few or no controls the loops below would find nothing wrong. The assertion leaves only
    // this helper; the calling test goes on.
    ASSERT_GT(controls.size(), 20) << where;
    QList<QRect> areas;
    for (QWidget* w : controls) {
        // Measured in the coordinates of the scrolled content, so a control that is scrolled out
        // of sight is still checked at its real place.
        const QRect r(w->mapTo(content, QPoint(0, 0)), w->size());
        EXPECT_TRUE(content->rect().contains(r)) << where << ": " << Shown(w).toStdString();
        EXPECT_FALSE(r.isEmpty()) << where << ": " << Shown(w).toStdString();
        areas.append(r);
    }
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            // Each pair is compared once. Rectangles that only touch do not intersect: one
            // covering columns 0 to 9 and one starting at column 10 pass.
            EXPECT_FALSE(areas[i].intersects(areas[j]))
                << where << ": " << Shown(controls[i]).toStdString() << " / "
                << Shown(controls[j]).toStdString() << " " << controls[i]->metaObject()->className()
                << " " << areas[i].x() << "," << areas[i].y() << " " << areas[i].width() << "x"
                << areas[i].height() << " / " << areas[j].x() << "," << areas[j].y() << " "
                << areas[j].width() << "x" << areas[j].height();
        }
    }
}

// KORVEL_SCREENSHOT_DIR=<dir> also saves each page as korvel-page-<n>.png.
void SaveScreenshot(TForm1& form, const QString& name) {
    const QString dir = qEnvironmentVariable("KORVEL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        form.grab().save(QDir(dir).filePath(name));
    }
}

TEST_F(MarlevoLayout, PagesLayOutWithoutOverlaps) {
    form.show();
    for (int page = 0; page < form.PageControl1->count(); ++page) {
        // Each page has to be made current first, because the check looks only at visible
        // controls.
        form.PageControl1->setCurrentIndex(page);
        ExpectTidyLayout(form, "page " + std::to_string(page + 1));
        SaveScreenshot(form, QStringLiteral("korvel-page-%1.png").arg(page + 1));
    }
    // The test-flow page with its special options shown.
    for (QWidget* option : form.testFlowOptions) {
        // The loop above ended on the last page, which is the test-flow page, so the options
        // appear at once.
        option->setVisible(true);
    }
    ExpectTidyLayout(form, "test flow options");
    SaveScreenshot(form, QStringLiteral("korvel-page-5-options.png"));

    // The smallest size the layouts allow is still tidy.
    form.PageControl1->setCurrentIndex(3);
    // The size comes from the scrolled content, not from the window, whose scroll area would let
    // it shrink further. The options shown above stay shown here.
    form.resize(Content(form)->widget()->minimumSizeHint());
    ExpectTidyLayout(form, "minimum size");
    SaveScreenshot(form, QStringLiteral("korvel-minimum.png"));
}

// The window on a 1366x768 and on a 1024x768 screen, each with a 32-pixel panel: on the first the
// whole content shows without a scroll bar, on whichever page; on the second it scrolls sideways
// only, with the transport, the stream, the sleep timer and 終了 in view before any scrolling.
// Every control keeps the size it needs and can be scrolled into view.
TEST_F(MarlevoLayout, FitsSmallScreens) {
    form.show();
    const struct {
        QSize available;
        bool sideways;
    } screens[] = {{QSize(1366, 736), false}, {QSize(1024, 736), true}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(testing::Message() << screen.available.width());
        form.FitToScreen(screen.available);
        form.PageControl1->setCurrentIndex(0);
        Settle();
        QScrollArea* content = Content(form);
        EXPECT_EQ(content->horizontalScrollBar()->isVisible(), screen.sideways);
        EXPECT_FALSE(content->verticalScrollBar()->isVisible());
        for (QWidget* w : std::initializer_list<QWidget*>{
                 form.Button6, form.Button11, form.Button7, form.Edit4, form.Label27, form.Button15,
                 form.Button13, form.Button14, form.CheckBox2, form.CheckBox1, form.Edit15,
                 form.Label28, form.Button16, form.Button1}) {
            const QRect shown(w->mapTo(content->viewport(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(content->viewport()->rect().contains(shown)) << Shown(w).toStdString();
        }
        EXPECT_TRUE(form.rect().contains(
            QRect(form.DeviceButton->mapTo(&form, QPoint(0, 0)), form.DeviceButton->size())));

        // The other pages, the test-flow page with its special options too, take no more room.
        for (const bool options : {false, true}) {
            for (QWidget* option : form.testFlowOptions) {
                option->setVisible(options);
            }
            for (int page = 0; page < form.PageControl1->count(); ++page) {
                form.PageControl1->setCurrentIndex(page);
                Settle();
                EXPECT_EQ(content->horizontalScrollBar()->isVisible(), screen.sideways) << page;
                EXPECT_FALSE(content->verticalScrollBar()->isVisible()) << page;
            }
        }
        for (QWidget* option : form.testFlowOptions) {
            option->setVisible(false);
        }
        form.PageControl1->setCurrentIndex(0);
        ExpectTidyLayout(form, "small screen");
        for (QWidget* w : VisibleControls(form)) {
            if (!content->widget()->isAncestorOf(w)) {
                continue;
            }
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << Shown(w).toStdString();
            content->ensureWidgetVisible(w, 0, 0);
            QApplication::processEvents();
            const QRect shown(w->mapTo(content->viewport(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(content->viewport()->rect().intersects(shown)) << Shown(w).toStdString();
        }
        content->horizontalScrollBar()->setValue(0);
        SaveScreenshot(form, QStringLiteral("korvel-%1.png").arg(screen.available.width()));
    }
}

} // namespace
} // namespace korvel
