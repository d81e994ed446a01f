/*
 * Builds the main window with its panels, pages, timers and status bar, and keeps the log and
 * status texts that other code writes and reads back. The constructor creates the controls through
 * the Build functions, then connects the handlers, then applies the settings and starts up, and
 * finally fits the window to the screen. Each Build function fills one panel or page and stores
 * the widgets needed later in members of the form. Qt parents own the widgets, so nothing here
 * deletes them.
 */
#include "Marlevo.h"

#include "Handler.h"
#include "RadioGroup.h"
#include "StringGrid.h"
#include "ValueLabel.h"
#include "eq/view/ResponseView.h"
#include "settings/IniFile.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace korvel {

namespace {

const QString kTitle = QStringLiteral(
    "Korvel　WAVEの低レベル関数をもちいた再生の基本プログラムとバストレブルなどの効果音　"
    "2014年8月,2016年11月");

// Widths in pixels: the wider one for values such as 1000.0 or 44100, the narrower one for short
// entries such as a level or a band number.
constexpr int kNumberBoxWidth = 72;
constexpr int kLevelBoxWidth = 44;

// The accessible name is taken from the caption once, so a later setText alone would leave the old
// name in place.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(caption);
    return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption,
                        bool checked = false) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(caption);
    // Set while the form is still being built and before the constructor connects its handlers, so
    // the initial state does not reach them.
    box->setChecked(checked);
    return box;
}

// The accessible name of a label is its current text, which Qt takes by itself.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    // Captions that have no member of their own pass nullptr and keep an empty object name.
    if (name != nullptr) {
        label->setObjectName(QLatin1String(name));
    }
    return label;
}

// An edit box named after its label, or after itself when it has none.
QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, QLabel* label,
                    int width = 0) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    // The label's text is copied at this moment and does not follow later changes. Without a
    // label, as for Edit4 and Edit15, a screen reader gets the object name.
    edit->setAccessibleName(label != nullptr ? label->text() : edit->objectName());
    if (label != nullptr) {
        label->setBuddy(edit);
    }
    // A width of 0 leaves the size to the layout, which lets Edit14 stretch across its row.
    if (width > 0) {
        edit->setFixedWidth(width);
    }
    return edit;
}

// The widest text of the peak label: "peak not finite", or a peak of up to four digits before the
// point (no finite peak has more), in whichever digit is widest in the label's font.
int PeakLabelWidth(const QLabel* label) {
    // Digits may differ in width in a proportional font, so all ten are measured. For '8' the
    // sample is "peak -8888.8 dB". The result holds for the font the label has now; a later font
    // change would need a new measurement.
    const QFontMetrics metrics = label->fontMetrics();
    int width = metrics.horizontalAdvance(QStringLiteral("peak not finite"));
    for (char digit = '0'; digit <= '9'; ++digit) {
        const QString text = QStringLiteral("peak -%1.%2 dB")
                                 .arg(QString(4, QLatin1Char(digit)), QString(QLatin1Char(digit)));
        width = std::max(width, metrics.horizontalAdvance(text));
    }
    return width;
}

QFrame* MakePanel(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

// Tabs appear in the order of these calls. The page comes back empty, and its builder puts the
// layout on it.
QWidget* MakePage(QTabWidget* pages, const char* name, const QString& caption) {
    auto* page = new QWidget(pages);
    page->setObjectName(QLatin1String(name));
    page->setAccessibleName(caption);
    pages->addTab(page, caption);
    return page;
}

} // namespace

// An empty settingsPath selects the default settings file; a given path replaces it. The order of
// the steps in the body matters: the connections need the widgets, and the settings and the
// start-up run on a fully connected form.
TForm1::TForm1(QWidget* parent, std::filesystem::path settingsPath)
    : QMainWindow(parent),
      settingsFile(settingsPath.empty() ? SettingsFilePath() : std::move(settingsPath)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kTitle);
    setAccessibleName(kTitle);
    setAcceptDrops(true);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);

    auto* upper = new QHBoxLayout;
    // Only the levels panel has a stretch factor, so it takes the spare width while the band
    // editor and the presets stay as narrow as their contents allow.
    upper->addWidget(BuildBandEditor());
    upper->addWidget(BuildLevels(), 1);
    upper->addWidget(BuildPresets());
    column->addLayout(upper);

    auto* splitter = new QSplitter(Qt::Vertical, central);
    // Neither half can be dragged down to nothing. Extra height is divided 3 to 2 between the
    // pages and the transport.
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(BuildPages());
    splitter->addWidget(BuildTransport());
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    column->addWidget(splitter, 1);
    // The controls keep the sizes they need: the whole content fits a 1366x768 screen, and on a
    // narrower one it scrolls sideways with the transport and 終了 in view at the left.
    auto* content = new QScrollArea(this);
    content->setFrameShape(QFrame::NoFrame);
    content->setWidgetResizable(true);
    // The layout of central is already in place here, as QScrollArea requires: a layout added
    // after setWidget would leave the content invisible. The scroll area takes ownership of
    // central. FitToScreen casts the central widget back to QScrollArea, so both places must
    // change together.
    content->setWidget(central);
    setCentralWidget(content);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setAccessibleName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setMinimumWidth(50);
    // The stretch factor gives StatusPanel0 the free width. Permanent widgets sit to its right in
    // the order they are added, and temporary messages of the status bar do not cover them.
    StatusBar1->addWidget(StatusPanel0, 1);
    StreamTitleLabel = new QLabel(StatusBar1);
    StreamTitleLabel->setObjectName(QStringLiteral("StreamTitleLabel"));
    StreamTitleLabel->setAccessibleName(QStringLiteral("Stream title"));
    StatusBar1->addPermanentWidget(StreamTitleLabel);
    BuildDeviceMenu();
    BuildRadioMenu();
    clipLabel = new QLabel(StatusBar1);
    clipLabel->setObjectName(QStringLiteral("clipLabel"));
    StatusBar1->addPermanentWidget(clipLabel);
    setStatusBar(StatusBar1);

    // Intervals are in milliseconds: a fifth of a second for Timer1 and one minute for Timer2. The
    // timers are set up here but not started. FormHost::StartPending takes an active Timer1 for a
    // pending start, so starting it here would report one.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(200);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(60000);
    fadeTimer = new QTimer(this);

    // Connected before the settings are applied, so a widget that ConfigureFromSettings or StartUp
    // changes already reaches its handler, unlike the initial values given in the Build functions.
    ConnectHandlers();
    ConnectStreamHandlers();
    ConnectEqualizerHandlers();
    ConnectPresetButtons();
    ConnectSetUpExchange();
    ConnectSession();
    ConfigureFromSettings(settingsFile);
    StartUp();
    // Sizing comes last, when the size hints cover everything added above. With no screen the
    // window keeps the size Qt gives it.
    if (const QScreen* current = screen()) {
        FitToScreen(current->availableGeometry().size());
    }
}

// Takes the larger of 1240x900 and what the content needs, then cuts each dimension to the
// available area less the frame. With 1366x768 available the limit is 1358x728, so content needing
// no more than 1240x900 gives a window of 1240x728, and the scroll area handles what does not fit.
void TForm1::FitToScreen(const QSize& available) {
    // A window manager's title bar and borders, which are not known before the window shows.
    constexpr QSize kFrame(8, 40);
    // The cast relies on the constructor having made a QScrollArea the central widget. The inner
    // widget is asked because a scroll area caps its own size hint and would understate what the
    // content needs.
    const QWidget* content = static_cast<QScrollArea*>(centralWidget())->widget();
    const QSize wanted = QSize(1240, 900).expandedTo(content->sizeHint() +
                                                     QSize(0, StatusBar1->sizeHint().height()));
    resize(wanted.boundedTo(available - kFrame));
}

// Lays the panel out in four columns: the captions and boxes for gain, frequency and Q take the
// first two, and the filter type buttons stand beside them. The texts set here are just starting
// values.
QWidget* TForm1::BuildBandEditor() {
    QFrame* panel = MakePanel(this);
    auto* grid = new QGridLayout(panel);

    Label13 = MakeLabel(panel, "Label13", QStringLiteral("EQ番号の設定"));
    Edit13 = MakeEdit(panel, "Edit13", QStringLiteral("1"), Label13, kLevelBoxWidth);
    Label26 = MakeLabel(panel, "Label26", QStringLiteral("種類"));
    Label22 = MakeLabel(panel, "Label22", QString());
    // Shows the type name of the selected band; empty until a band is shown.
    Label22->setAccessibleName(Label26->text());
    Label22->setMinimumWidth(90);
    Label22->setFrameShape(QFrame::StyledPanel);
    grid->addWidget(Label13, 0, 0);
    grid->addWidget(Edit13, 0, 1);
    grid->addWidget(Label26, 0, 2, Qt::AlignRight);
    grid->addWidget(Label22, 0, 3);

    Label2 = MakeLabel(panel, "Label2", QStringLiteral("ゲイン [dB]"));
    Edit1 = MakeEdit(panel, "Edit1", QStringLiteral("1.0"), Label2, kNumberBoxWidth);
    Label3 = MakeLabel(panel, "Label3", QStringLiteral("周波数 [Hz]"));
    Edit2 = MakeEdit(panel, "Edit2", QStringLiteral("1000.0"), Label3, kNumberBoxWidth);
    Label4 = MakeLabel(panel, "Label4", QStringLiteral("Q"));
    Edit3 = MakeEdit(panel, "Edit3", QStringLiteral("0.77"), Label4, kNumberBoxWidth);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Edit1, 1, 1);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(Edit2, 2, 1);
    grid->addWidget(Label4, 3, 0);
    grid->addWidget(Edit3, 3, 1);

    auto* types = new QGridLayout;
    Button8 = MakeButton(panel, "Button8", QStringLiteral("L.P.F."));
    Button9 = MakeButton(panel, "Button9", QStringLiteral("H.P.F."));
    Button10 = MakeButton(panel, "Button10", QStringLiteral("B.P.F."));
    Button21 = MakeButton(panel, "Button21", QStringLiteral("Low Shelf"));
    Button22 = MakeButton(panel, "Button22", QStringLiteral("Peaking"));
    Button23 = MakeButton(panel, "Button23", QStringLiteral("High Shelf"));
    Button36 = MakeButton(panel, "Button36", QStringLiteral("H.PF. boost"));
    Button35 = MakeButton(panel, "Button35", QStringLiteral("(L+R )/2 BPF"));
    Button41 = MakeButton(panel, "Button41", QStringLiteral("A.P.F."));
    // The position in this array decides the cell: Button22 at index 4 goes to row 4 / 3 = 1 and
    // column 4 % 3 = 1, the centre. The loop bound repeats the array's length, so a new button
    // needs both changed.
    QPushButton* const order[] = {Button8,  Button9,  Button10, Button21, Button22,
                                  Button23, Button36, Button35, Button41};
    for (int i = 0; i < 9; ++i) {
        types->addWidget(order[i], i / 3, i % 3);
    }
    // Starts at row 1, column 2 and spans three rows and two columns, level with the gain,
    // frequency and Q rows.
    grid->addLayout(types, 1, 2, 3, 2);

    RadioGroup1 = new RadioGroup(
        QStringLiteral("フィルタの次数の設定"),
        {QStringLiteral("１次の　LPF/HPF"), QStringLiteral("２次の LPF/HPF")}, 2, panel);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->SetItemIndex(1);
    grid->addWidget(RadioGroup1, 4, 0, 1, 4);
    // The empty row takes all the extra height, which keeps the controls together at the top. The
    // other panels and pages use the same device.
    grid->setRowStretch(5, 1);
    return panel;
}

QWidget* TForm1::BuildLevels() {
    QFrame* panel = MakePanel(this);
    auto* grid = new QGridLayout(panel);

    // The index is the band less one: index 7 is EQ8, whose box is Edit16. The numbers have gaps
    // because Edit6, Edit13, Edit14 and Edit15 are other controls, so a name cannot be computed
    // from its band.
    static const char* const names[9] = {"Edit5",  "Edit7",  "Edit8",  "Edit9", "Edit10",
                                         "Edit11", "Edit12", "Edit16", "Edit17"};
    auto* levels = new QGridLayout;
    for (int band = 0; band < 9; ++band) {
        QLabel* label = MakeLabel(panel, nullptr, QStringLiteral("EQ%1").arg(band + 1));
        levelEdits[band] = MakeEdit(panel, names[band], QStringLiteral("0"), label, kLevelBoxWidth);
        levels->addWidget(label, 0, band, Qt::AlignHCenter);
        levels->addWidget(levelEdits[band], 1, band);
    }
    // Second names for the same nine boxes, not copies. The assignments must follow the order of
    // the names array, or a member and its levelEdits entry would stand for different bands.
    Edit5 = levelEdits[0];
    Edit7 = levelEdits[1];
    Edit8 = levelEdits[2];
    Edit9 = levelEdits[3];
    Edit10 = levelEdits[4];
    Edit11 = levelEdits[5];
    Edit12 = levelEdits[6];
    Edit16 = levelEdits[7];
    Edit17 = levelEdits[8];
    Button12 = MakeButton(panel, "Button12", QStringLiteral("EQ SET: unit dB "));
    levels->addWidget(Button12, 1, 9);
    levels->setColumnStretch(10, 1);
    grid->addLayout(levels, 0, 0, 1, 4);

    grid->addWidget(MakeLabel(panel, nullptr,
                              QStringLiteral("Low Shelf, Peaking, High Shelf, HPF "
                                             "boostのときは1でOn、 0 でOff。")),
                    1, 0, 1, 4);
    grid->addWidget(
        MakeLabel(panel, nullptr, QStringLiteral("LPF,HPF,BPF,APF　負の値は位相反転する")), 2, 0, 1,
        4);

    // The volume box with its range, then the advice on distortion with what helps there: the
    // peak and the volume that keeps it at 0 dB. Two lines keep the panel narrow.
    auto* volume = new QHBoxLayout;
    Label6 = MakeLabel(panel, "Label6", QStringLiteral("ボリューム"));
    Edit6 = MakeEdit(panel, "Edit6", QStringLiteral("0"), Label6, kLevelBoxWidth);
    Label21 = MakeLabel(panel, "Label21", QStringLiteral("通常 0から -10程度の整数"));
    Label31 = MakeLabel(panel, "Label31", QStringLiteral("音が歪むときに音を小さくする"));
    volume->addWidget(Label6);
    volume->addWidget(Edit6);
    volume->addWidget(Label21);
    volume->addStretch(1);
    grid->addLayout(volume, 3, 0, 1, 4);
    auto* headroom = new QHBoxLayout;
    peakLabel = MakeLabel(panel, "peakLabel", QStringLiteral("peak +0.0 dB"));
    // The width does not follow the text: a peak of more digits would widen the row.
    peakLabel->setFixedWidth(PeakLabelWidth(peakLabel));
    autoVolumeButton = MakeButton(panel, "autoVolumeButton", QStringLiteral("auto volume"));
    headroom->addWidget(Label31);
    headroom->addSpacing(12);
    headroom->addWidget(peakLabel);
    headroom->addWidget(autoVolumeButton);
    headroom->addStretch(1);
    grid->addLayout(headroom, 4, 0, 1, 4);

    auto* mix = new QHBoxLayout;
    QLabel* mix1 = MakeLabel(panel, nullptr, QStringLiteral("MIX1"));
    // "0." is a complete number for StrToFloat, which needs no digits after the point.
    Edit18 = MakeEdit(panel, "Edit18", QStringLiteral("0."), mix1, kNumberBoxWidth);
    QLabel* mix2 = MakeLabel(panel, nullptr, QStringLiteral("MIX2"));
    Edit19 = MakeEdit(panel, "Edit19", QStringLiteral("0."), mix2, kNumberBoxWidth);
    CheckBox6 = MakeCheckBox(panel, "CheckBox6", QStringLiteral("テストフロー"));
    Button4 = MakeButton(panel, "Button4", QStringLiteral("設定のリセット"));
    mix->addWidget(CheckBox6);
    mix->addSpacing(8);
    mix->addWidget(mix1);
    mix->addWidget(Edit18);
    mix->addWidget(mix2);
    mix->addWidget(Edit19);
    mix->addStretch(1);
    mix->addWidget(Button4);
    grid->addLayout(mix, 5, 0, 1, 4);

    CheckBox4 = MakeCheckBox(panel, "CheckBox4", QStringLiteral("2次のHPF boost"), true);
    CheckBox8 = MakeCheckBox(panel, "CheckBox8", QStringLiteral("Low/High Shelf Qは0.707"), true);
    CheckBox5 = MakeCheckBox(panel, "CheckBox5", QStringLiteral("位相特性も青で表示90度9ｄB"));
    CheckBox7 = MakeCheckBox(panel, "CheckBox7", QStringLiteral("スケール拡大"));
    auto* options = new QHBoxLayout;
    // This order is only the display order. CheckBox5 and CheckBox7 also steer the response graph,
    // which reads them through the callbacks set in BuildResponsePage.
    for (QCheckBox* box : {CheckBox4, CheckBox8, CheckBox5, CheckBox7}) {
        options->addWidget(box);
    }
    options->addStretch(1);
    grid->addLayout(options, 6, 0, 1, 4);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(7, 1);
    return panel;
}

QWidget* TForm1::BuildPresets() {
    QFrame* panel = MakePanel(this);
    auto* grid = new QGridLayout(panel);
    Button27 = MakeButton(panel, "Button27", QStringLiteral("memory 1"));
    Button28 = MakeButton(panel, "Button28", QStringLiteral("memory 2"));
    Button29 = MakeButton(panel, "Button29", QStringLiteral("memory 3"));
    Button38 = MakeButton(panel, "Button38", QStringLiteral("memory 4"));
    Button40 = MakeButton(panel, "Button40", QStringLiteral("memory 5"));
    Button24 = MakeButton(panel, "Button24", QStringLiteral("call 1"));
    Button25 = MakeButton(panel, "Button25", QStringLiteral("call 2"));
    Button26 = MakeButton(panel, "Button26", QStringLiteral("call 3"));
    Button37 = MakeButton(panel, "Button37", QStringLiteral("call 4"));
    Button39 = MakeButton(panel, "Button39", QStringLiteral("call 5"));
    // Both arrays are read by row, so entry i of each must belong to the same memory. The button
    // numbers do not line up: memory 4 pairs Button38 with Button37, and memory 5 pairs Button40
    // with Button39.
    QPushButton* const store[] = {Button27, Button28, Button29, Button38, Button40};
    QPushButton* const load[] = {Button24, Button25, Button26, Button37, Button39};
    for (int i = 0; i < 5; ++i) {
        grid->addWidget(store[i], i, 0);
        grid->addWidget(load[i], i, 1);
    }
    QLabel* memo = MakeLabel(panel, nullptr, QStringLiteral("メモの設定"));
    Edit14 = MakeEdit(panel, "Edit14", QString(), memo);
    auto* memoRow = new QHBoxLayout;
    memoRow->addWidget(memo);
    memoRow->addWidget(Edit14, 1);
    grid->addLayout(memoRow, 5, 0, 1, 2);
    setUpMenuButton = MakeButton(panel, "setUpMenuButton", QStringLiteral("import / export"));
    grid->addWidget(setUpMenuButton, 6, 0, 1, 2);
    grid->setRowStretch(7, 1);
    return panel;
}

// Creates all five sheets in tab order before filling them, since each page builder uses its
// TabSheet member as the parent of its widgets and layout.
QWidget* TForm1::BuildPages() {
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setAccessibleName(QStringLiteral("PageControl1"));
    TabSheet1 = MakePage(PageControl1, "TabSheet1", QStringLiteral("周波数特性"));
    TabSheet2 = MakePage(PageControl1, "TabSheet2", QStringLiteral("フィルターの係数"));
    TabSheet3 = MakePage(PageControl1, "TabSheet3", QStringLiteral("フィルターの説明"));
    TabSheet4 = MakePage(PageControl1, "TabSheet4", QStringLiteral("PlayList"));
    TabSheet5 = MakePage(PageControl1, "TabSheet5", QStringLiteral("テストフロー"));
    BuildResponsePage();
    BuildCoefficientPage();
    BuildDescriptionPage();
    BuildPlaylistPage();
    BuildTestFlowPage();
    return PageControl1;
}

void TForm1::BuildResponsePage() {
    auto* layout = new QVBoxLayout(TabSheet1);
    layout->setContentsMargins(0, 0, 0, 0);
    PaintBox1 = new ResponseView(player.equalizer().Response(), TabSheet1);
    // The graph asks the check boxes whenever it calls these, so there is no copy of their state
    // to keep in step. The members are read at call time and must be set by then; BuildLevels,
    // which the constructor runs before BuildPages, creates both boxes.
    PaintBox1->enlargedScale = [this] { return CheckBox7->isChecked(); };
    PaintBox1->showPhase = [this] { return CheckBox5->isChecked(); };
    PaintBox1->setMinimumSize(400, 134);
    layout->addWidget(PaintBox1);
}

void TForm1::BuildCoefficientPage() {
    auto* layout = new QHBoxLayout(TabSheet2);
    StringGrid1 = new StringGrid(7, 10, TabSheet2);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setAccessibleName(QStringLiteral("StringGrid1"));
    // With every trigger enabled, a cell opens its editor as soon as it becomes current, without a
    // double click.
    StringGrid1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // The layout's 72 x 12 pixel cells, widened to what one coefficient in this font needs.
    const QFontMetrics metrics = StringGrid1->fontMetrics();
    // The sample has the sign and the nine decimals that FormatCoefficient can produce, with one
    // digit before the point. The 10 is padding in pixels.
    const int cellWidth =
        std::max(72, metrics.horizontalAdvance(QStringLiteral("-0.000000000")) + 10);
    for (int c = 0; c < StringGrid1->columnCount(); ++c) {
        StringGrid1->SetColWidth(c, cellWidth);
    }
    StringGrid1->SetRowHeight(std::max(12, metrics.height() + 4));
    // The last column holds the command cells of the rows: pressed, not typed into.
    for (int r = 1; r < StringGrid1->rowCount(); ++r) {
        // Setting this one flag removes the editable and selectable ones, so the edit triggers
        // enabled above do nothing in these cells. Row 0 is skipped and keeps its flags.
        StringGrid1->item(r, StringGrid1->columnCount() - 1)->setFlags(Qt::ItemIsEnabled);
    }
    layout->addWidget(StringGrid1, 1);

    auto* rate = new QVBoxLayout;
    auto* rateRow = new QHBoxLayout;
    Label42 = MakeLabel(TabSheet2, "Label42", QStringLiteral("Fs"));
    Edit21 = MakeEdit(TabSheet2, "Edit21", QStringLiteral("44100"), Label42, kNumberBoxWidth);
    rateRow->addWidget(Label42);
    rateRow->addWidget(Edit21);
    rate->addLayout(rateRow);
    Button44 = MakeButton(TabSheet2, "Button44", QStringLiteral("Fs変更"));
    rate->addWidget(Button44);
    rate->addStretch(1);
    layout->addLayout(rate);
}

void TForm1::BuildDescriptionPage() {
    auto* layout = new QVBoxLayout(TabSheet3);
    const QString lines[] = {
        QStringLiteral("LPF,HPF,BPFのときは原信号に並列に加算し、"),
        QStringLiteral("Low Shelf,Peaking,High Shelf, HPF boostのときは直列に乗算する。 "
                       "加算したもに乗算する。"),
        QStringLiteral("L+R/2 BPF はLとRを加算して半分にしたものを原信号に加算する。"),
    };
    for (const QString& line : lines) {
        QLabel* label = MakeLabel(TabSheet3, nullptr, line);
        // Without wrapping, the longest line would set the minimum width of the page and so of the
        // whole content.
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addStretch(1);
}

void TForm1::BuildPlaylistPage() {
    auto* layout = new QHBoxLayout(TabSheet4);
    StringGrid2 = new StringGrid(4, 512, TabSheet4);
    StringGrid2->setObjectName(QStringLiteral("StringGrid2"));
    StringGrid2->setAccessibleName(QStringLiteral("StringGrid2"));
    StringGrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid2->SetRowHeight(StringGrid2->fontMetrics().height() + 4);
    // The last column takes whatever width the others leave, so the grid has no empty strip at its
    // right edge.
    StringGrid2->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(StringGrid2, 1);

    // Four rows of buttons with the list file's text beside them: the page is no taller than the
    // response graph's.
    auto* side = new QGridLayout;
    Button5 = MakeButton(TabSheet4, "Button5", QStringLiteral("曲の読み込み"));
    Button18 = MakeButton(TabSheet4, "Button18", QStringLiteral("曲の追加"));
    Button17 = MakeButton(TabSheet4, "Button17", QStringLiteral("Read PlayListFile (*.m3u)"));
    Button30 = MakeButton(TabSheet4, "Button30", QStringLiteral("Save PlayListFile"));
    Button19 = MakeButton(TabSheet4, "Button19", QStringLiteral("|<<"));
    Button20 = MakeButton(TabSheet4, "Button20", QStringLiteral(">>|"));
    Button32 = MakeButton(TabSheet4, "Button32", QStringLiteral("変換書き出し"));
    side->addWidget(Button5, 0, 0);
    side->addWidget(Button18, 0, 1);
    side->addWidget(Button17, 1, 0, 1, 2);
    side->addWidget(Button30, 2, 0);
    side->addWidget(Button32, 2, 1);
    side->addWidget(Button19, 3, 0);
    side->addWidget(Button20, 3, 1);
    side->setRowStretch(4, 1);
    layout->addLayout(side);
    Memo2 = new QPlainTextEdit(TabSheet4);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setAccessibleName(QStringLiteral("Memo2"));
    // A long line scrolls sideways instead of wrapping, so each line of the text stays one line on
    // screen. Memo2 remains editable, unlike the log in Memo1.
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Memo2);
}

void TForm1::BuildTestFlowPage() {
    auto* layout = new QGridLayout(TabSheet5);
    Button43 = MakeButton(TabSheet5, "Button43", QStringLiteral("0"));
    Button43->setToolTip(QStringLiteral("特殊な処理"));
    Button43->setAccessibleDescription(QStringLiteral("特殊な処理"));
    // Both sides come from the font height, which keeps the button square at any font size.
    Button43->setFixedSize(Button43->fontMetrics().height() + 10,
                           Button43->fontMetrics().height() + 10);
    layout->addWidget(Button43, 0, 0, Qt::AlignLeft | Qt::AlignTop);

    QLabel* heading =
        MakeLabel(TabSheet5, nullptr, QStringLiteral("特殊な処理　テストフローのみ有効"));
    QLabel* afterEq3 = MakeLabel(TabSheet5, nullptr, QStringLiteral("EQ3後EQ4前で"));
    QLabel* afterEq9 = MakeLabel(TabSheet5, nullptr, QStringLiteral("EQ9後Out前で"));
    QLabel* allSeries =
        MakeLabel(TabSheet5, nullptr, QStringLiteral("MIXはなくなり全段直列になる"));
    CheckBox9 = MakeCheckBox(TabSheet5, "CheckBox9", QStringLiteral("入力で絶対値にする"));
    CheckBox10 =
        MakeCheckBox(TabSheet5, "CheckBox10", QStringLiteral("入力を2乗する (32768で割る)"));
    CheckBox11 = MakeCheckBox(TabSheet5, "CheckBox11", QStringLiteral("平方根をとる"));
    CheckBox3 = MakeCheckBox(TabSheet5, "CheckBox3", QStringLiteral("同時書き出し outest.wav"));
    layout->addWidget(heading, 0, 1, 1, 2);
    layout->addWidget(allSeries, 0, 3);
    layout->addWidget(afterEq3, 1, 1);
    layout->addWidget(CheckBox9, 1, 2);
    layout->addWidget(CheckBox10, 1, 3);
    layout->addWidget(afterEq9, 2, 1);
    layout->addWidget(CheckBox11, 2, 2);
    layout->addWidget(CheckBox3, 2, 3);
    layout->setColumnStretch(4, 1);
    layout->setRowStretch(3, 1);

    // These eight widgets are shown and hidden as a group, and Button43 stays outside it. A new
    // option on this page must be added to the list, or it would be visible from the start.
    testFlowOptions = {heading,   afterEq3,   afterEq9,   allSeries,
                       CheckBox9, CheckBox10, CheckBox11, CheckBox3};
    for (QWidget* option : testFlowOptions) {
        // An explicit hide survives the showing of the page: Qt shows children along with their
        // parent only if they were not hidden this way.
        option->setVisible(false);
    }
}

QWidget* TForm1::BuildTransport() {
    auto* lower = new QWidget(this);
    auto* row = new QHBoxLayout(lower);
    row->setContentsMargins(0, 0, 0, 0);

    auto* controls = new QGridLayout;
    Button6 = MakeButton(lower, "Button6", QStringLiteral("PLAY"));
    Button11 = MakeButton(lower, "Button11", QStringLiteral("PASUE"));
    Button7 = MakeButton(lower, "Button7", QStringLiteral("STOP"));
    // Shows the position text that FormHost::SetPositionText writes. It is read-only, so that the
    // user cannot type over it.
    Edit4 = MakeEdit(lower, "Edit4", QString(), nullptr, kNumberBoxWidth);
    Edit4->setReadOnly(true);
    // Four rows, so that the transport, the stream, the sleep timer and 終了 stay in view above
    // the bottom of a 768-pixel screen.
    controls->addWidget(Button6, 0, 0);
    controls->addWidget(Button11, 0, 1);
    controls->addWidget(Button7, 0, 2);
    controls->addWidget(Edit4, 0, 3);

    Label27 = MakeLabel(lower, "Label27", QStringLiteral("Shout cast"));
    Button15 = MakeButton(lower, "Button15", QStringLiteral("URLの設定"));
    Button13 = MakeButton(lower, "Button13", QStringLiteral("URL connect"));
    Button14 = MakeButton(lower, "Button14", QStringLiteral("disconnect"));
    controls->addWidget(Label27, 1, 0);
    controls->addWidget(Button15, 1, 1);
    controls->addWidget(Button13, 1, 2);
    controls->addWidget(Button14, 1, 3);

    CheckBox2 = MakeCheckBox(lower, "CheckBox2", QStringLiteral("0.9*Fs/2 LPF Only .WAV"));
    CheckBox1 = MakeCheckBox(lower, "CheckBox1", QStringLiteral("ファイルに保存する。"));
    controls->addWidget(CheckBox2, 2, 0, 1, 2);
    controls->addWidget(CheckBox1, 2, 2, 1, 2);

    Edit15 = MakeEdit(lower, "Edit15", QStringLiteral("30"), nullptr, kLevelBoxWidth);
    Label28 = MakeLabel(lower, "Label28", QString());
    ShowValue(Label28, QStringLiteral("タイマーはオフです"));
    Button16 = MakeButton(lower, "Button16", QStringLiteral("Sleep Timer ON/OFF"));
    Button1 = MakeButton(lower, "Button1", QStringLiteral("終了"));
    // The box and its status label share one cell two columns wide, so the label's longer text
    // does not widen a column of buttons.
    auto* sleep = new QHBoxLayout;
    sleep->addWidget(Edit15);
    sleep->addWidget(Label28, 1);
    controls->addLayout(sleep, 3, 0, 1, 2);
    controls->addWidget(Button16, 3, 2);
    controls->addWidget(Button1, 3, 3);
    controls->setRowStretch(4, 1);
    row->addLayout(controls);

    auto* log = new QVBoxLayout;
    Memo1 = new QPlainTextEdit(lower);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Memo1"));
    // Read-only, so the user cannot split or join the blocks that LogEntries reads back as
    // entries.
    Memo1->setReadOnly(true);
    log->addWidget(Memo1, 1);
    log->addWidget(MakeLabel(lower, nullptr, QStringLiteral("MarlevoProject")), 0, Qt::AlignRight);
    row->addLayout(log, 1);
    return lower;
}

void TForm1::Log(const QString& text) {
    // Each entry is one block of the memo; its own line ends become line separators.
    QString entry = text;
    // The pair must go first: if the single characters were replaced before it, "a\r\nb" would get
    // two separators and show an empty line between a and b.
    entry.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    entry.replace(u'\n', QChar::LineSeparator);
    entry.replace(u'\r', QChar::LineSeparator);
    Memo1->appendPlainText(entry);
}

// Undoes what Log does: each block becomes one entry, and its line separators become '\n' again.
// Line ends are normalized on the way, so an entry logged with "\r\n" comes back with "\n".
QStringList TForm1::LogEntries() const {
    QStringList entries;
    const QTextDocument* document = Memo1->document();
    // Even an empty document has one empty block, so without this check an empty log would yield a
    // list with one empty string.
    if (document->isEmpty()) {
        return entries;
    }
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // text() returns a copy, so the replacement leaves the memo itself untouched.
        entries.append(block.text().replace(QChar::LineSeparator, u'\n'));
    }
    return entries;
}

// The status bar's labels are named by their text, which is what a screen reader announces.
void TForm1::SetStatus(const QString& text) {
    StatusPanel0->setText(text);
}

QString TForm1::StatusText() const {
    // The label itself holds the status, so this returns what is on display, whichever code set it
    // last.
    return StatusPanel0->text();
}

} // namespace korvel
