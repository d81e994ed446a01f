#pragma once
// The main window: its layout, the log box and the status panel, and the handlers that
// dispatch into the player. The window shows the values of the player's engine, equalizer
// session and playlist; they hold them.

#include "FormHost.h"
#include "Player.h"
#include "StreamSocket.h"
#include "eq/SetUpExport.h"
#include "playlist/M3u.h"
#include "radio/StreamUrl.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QToolButton;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;

namespace korvel {

class IniFile;
class PowerOffService;
class ResponseView;
class RadioGroup;
class StringGrid;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Reads the device and output folder from the settings file at settingsPath; sized for the
    // screen it is on.
    explicit TForm1(QWidget* parent = nullptr, std::filesystem::path settingsPath = {});
    ~TForm1() override;
    // The size for a screen whose available area (the screen less its panels) is this: roomy
    // where it allows, never beyond it with the window manager's frame around.
    void FitToScreen(const QSize& available);

    // Appends one entry to Memo1; a line feed inside the text stays inside the entry.
    void Log(const QString& text);
    // The entries of Memo1 in order, each with its own line feeds.
    QStringList LogEntries() const;
    // Panel 0 of StatusBar1.
    void SetStatus(const QString& text);
    QString StatusText() const;

    // Header texts, column widths and the row numbers of StringGrid2.
    void InitPlaylistGrid();

    // Transport.
    void Button6Click();  // PLAY
    void Button7Click();  // STOP
    void Button11Click(); // PAUSE

    // Playlist.
    void AppendSong(); // Button5 and Button18
    // StringGrid2 shows the playlist: rows 1 to 511, column 1 the path, column 2 the kind.
    void ShowPlaylist();
    void SelectCurrentRow();
    void Button17Click(); // read an M3U file
    void Button30Click(); // save an M3U file
    void Button19Click(); // previous entry
    void Button20Click(); // next entry
    void StringGrid2Click();
    // Timer1 starts the current entry once the engine is idle.
    void StartWhenIdle();
    void Timer1Timer();
    // Files, M3U files and http:// addresses from the command line, a later start or a drop, in
    // order; a missing or unsupported file is logged and skipped. Returns the first new row, 0
    // when none was added.
    int AppendItems(const QStringList& items);
    // An M3U file's entries, its text shown in Memo2 (the start of it, for a long one); nothing
    // for a file past MAX_LIST_BYTES, which is refused in the log.
    static constexpr qint64 MAX_LIST_BYTES = 4 << 20;
    static constexpr qsizetype MAX_LIST_SHOWN = 64 << 10;
    std::optional<M3uEntries> ReadListFile(const QString& path);
    // The stream addresses of a station file on disk (.pls, or an M3U list read as one) as
    // "url" rows; none, with a line in the log, for a file that lists no station.
    std::vector<PlaylistItem> StationRows(const QString& path);
    // Appends the items and starts the first of them once the engine is idle.
    void OpenItems(const QStringList& items);

    // The engine adopted a new rate: the grid shows the redesigned bands, Edit21 the rate.
    void SampleRateChanged(int rate);

    // Headroom: the chain's peak beside the volume box, the volume that keeps it at 0 dB, and
    // the track's clip count in the status bar.
    void RefreshHeadroom();
    void AutoVolumeClick();
    void ShowClipCount(const ClipCount& clips);
    // A set-up made elsewhere into the set-up (preset 0) or preset 1 to 5; false when the file
    // could not be taken whole (nothing is applied, the log says why line by line).
    bool ImportSetUpFrom(const std::string& file, int preset);
    // The set-up for another program; empty, with the reason logged, when it cannot say it.
    std::string ExportSetUpText(ExportTarget target);
    void ConnectSetUpExchange();
    // The boxes after a preset's values were applied: memo, levels, mix values, switches, grid,
    // then the level command.
    void ShowCalledSetUp(const Preset& p);
    // The engine follows the processing check boxes; each change is pushed to it.
    void PushSwitches();

    // The conversion export (Button32).
    void Button32Click();

    // The device menu lists what ALSA lists when it opens; a choice is saved in [AUDIO] at once
    // and played through from the next PLAY.
    void FillDeviceMenu();
    void ChooseOutputDevice(const std::string& device);
    // The stream title in the status bar (the log has it already), announced to the desktop.
    void ShowStreamTitle(const QString& title);

    // Closing, the sleep timer and the power-off.
    void Button1Click(); // "終了"
    // The close sequence: stop, save, release, then the power-off when the sleep timer ran out. A
    // box that does not convert ends the save there (the keys before it are written) and throws,
    // naming the box: the window stays open.
    bool FormClose();
    // The close for the end of the program whatever the boxes hold (a second exit signal, the
    // window or its display gone): the sequence goes on past a box that does not convert, whose
    // error is logged and returned (empty when everything was saved), and the window closes.
    QString CloseEvenIfUnsaved();
    // True while a close event is being handled, its error box included: a close asked for then
    // is refused by Qt, and waits.
    bool CloseUnderWay() const { return closeUnderWay_; }
    // 1 when the power-off is allowed, 0 otherwise.
    int Give_Privilege();
    void Button16Click();
    void Timer2Timer();
    // The power-off the expired sleep timer asks for; without one the power-off is unreachable.
    PowerOffService* powerOff = nullptr;
    bool bSleepArmed = false;
    bool bShutdownRequested = false;
    // Stream connection. PrepareStreamUrl returns 1 when it prepared an address, 0 when the
    // text held none (the previous one stays), or -1 when the dialog was cancelled; a port text
    // that does not convert throws.
    enum class UrlSource { Dialog, Playlist };
    int PrepareStreamUrl(UrlSource source);
    void Button13Click(); // connect
    // A stream row started by the playlist (the command line, a hand-over, MPRIS, the advance):
    // its own address is prepared and connected.
    void ConnectCurrentRow();
    void Button14Click(); // disconnect
    // True from the connect until the connection is closed again.
    bool ConnectionOpen() const;
    // Closes the connection when it is open; its disconnect event runs before this returns.
    void CloseConnection();

    // Message boxes and the dialogs; tests replace them.
    std::function<void(const QString& text, const QString& caption)> messageBox;
    std::function<bool(const QString& text, const QString& caption)> askOkCancel;
    std::function<QString()> openSongDialog;
    // OpenDialog2 and SaveDialog1 of the playlist: the chosen file, empty when cancelled.
    std::function<QString()> openPlaylistDialog;
    std::function<QString()> savePlaylistDialog;
    // SaveDialog2: the proposed name in, the chosen file (empty when cancelled) out.
    std::function<QString(const QString& proposed)> saveExportDialog;
    // The import / export menu's files: the set-up to import, the file an export goes to; empty
    // when cancelled.
    std::function<QString()> openSetUpDialog;
    std::function<QString()> saveSetUpDialog;
    // The one-line input dialog: caption, prompt and initial text in; the text, or nothing when
    // cancelled, out.
    std::function<std::optional<QString>(const QString& caption, const QString& prompt,
                                         const QString& text)>
        inputQuery;

    int nAdvanceWait = 0;

    FormHost host{*this};
    Player player{host, host};
    // After the player, which its events reach: it goes first.
    StreamSocket streamSocket{this, player, host};

    QTabWidget* PageControl1;
    QWidget* TabSheet1; // "周波数特性"
    QWidget* TabSheet2; // "フィルターの係数"
    QWidget* TabSheet3; // "フィルターの説明"
    QWidget* TabSheet4; // "PlayList"
    QWidget* TabSheet5; // "テストフロー"

    // Band editor.
    QLabel* Label13;
    QLineEdit* Edit13;
    QLabel* Label26;
    QLabel* Label22;
    QLabel* Label2;
    QLineEdit* Edit1;
    QLabel* Label3;
    QLineEdit* Edit2;
    QLabel* Label4;
    QLineEdit* Edit3;
    RadioGroup* RadioGroup1;
    QPushButton* Button8;
    QPushButton* Button9;
    QPushButton* Button10;
    QPushButton* Button21;
    QPushButton* Button22;
    QPushButton* Button23;
    QPushButton* Button36;
    QPushButton* Button35;
    QPushButton* Button41;

    // Levels, volume, mix values and options.
    QLineEdit* Edit5;
    QLineEdit* Edit7;
    QLineEdit* Edit8;
    QLineEdit* Edit9;
    QLineEdit* Edit10;
    QLineEdit* Edit11;
    QLineEdit* Edit12;
    QLineEdit* Edit16;
    QLineEdit* Edit17;
    // The nine level boxes in band order (Edit5 ... Edit17).
    std::array<QLineEdit*, 9> levelEdits;
    QPushButton* Button12;
    QLabel* Label6;
    QLineEdit* Edit6;
    QLabel* Label31;
    QLabel* Label21;
    QPushButton* Button4;
    QLineEdit* Edit18;
    QLineEdit* Edit19;
    QCheckBox* CheckBox6;
    QCheckBox* CheckBox4;
    QCheckBox* CheckBox8;
    QCheckBox* CheckBox5;
    QCheckBox* CheckBox7;

    // Presets.
    QPushButton* Button27;
    QPushButton* Button28;
    QPushButton* Button29;
    QPushButton* Button38;
    QPushButton* Button40;
    QPushButton* Button24;
    QPushButton* Button25;
    QPushButton* Button26;
    QPushButton* Button37;
    QPushButton* Button39;
    QLineEdit* Edit14;

    // Page "周波数特性".
    ResponseView* PaintBox1;

    // Page "フィルターの係数".
    StringGrid* StringGrid1;
    QLabel* Label42;
    QLineEdit* Edit21;
    QPushButton* Button44;

    // Page "PlayList".
    StringGrid* StringGrid2;
    QPushButton* Button5;
    QPushButton* Button18;
    QPushButton* Button17;
    QPushButton* Button30;
    QPushButton* Button19;
    QPushButton* Button20;
    QPushButton* Button32;
    QPlainTextEdit* Memo2;

    // Page "テストフロー". The special options are hidden until Button43 shows them.
    QPushButton* Button43;
    QCheckBox* CheckBox9;
    QCheckBox* CheckBox10;
    QCheckBox* CheckBox11;
    QCheckBox* CheckBox3;
    // The four option labels, CheckBox9, CheckBox10, CheckBox11 and CheckBox3.
    QList<QWidget*> testFlowOptions;

    // Transport and the low-pass switch.
    QPushButton* Button6;
    QPushButton* Button11;
    QPushButton* Button7;
    QLineEdit* Edit4;
    QCheckBox* CheckBox2;

    // Stream.
    QLabel* Label27;
    QPushButton* Button15;
    QPushButton* Button13;
    QPushButton* Button14;
    QCheckBox* CheckBox1;

    // Sleep timer and exit.
    QLineEdit* Edit15;
    QLabel* Label28;
    QPushButton* Button16;
    QPushButton* Button1;

    QPlainTextEdit* Memo1;
    QStatusBar* StatusBar1;
    QLabel* StatusPanel0;
    // The output device menu at the right of the status bar.
    QToolButton* DeviceButton;
    QMenu* DeviceMenu;
    // The radio menu beside it, its switches kept in [RADIO].
    QToolButton* RadioButton;
    QMenu* RadioMenu;
    QAction* StreamTitlesAction;
    QAction* ReconnectAction;
    // The last stream title, left of the device menu.
    QLabel* StreamTitleLabel;
    // Beside the volume box, the status bar and the memo box.
    QLabel* peakLabel = nullptr;
    QPushButton* autoVolumeButton = nullptr;
    QLabel* clipLabel = nullptr;
    QPushButton* setUpMenuButton = nullptr;

    QTimer* Timer1;    // playlist start, 200 ms
    QTimer* Timer2;    // sleep timer, 60 s
    QTimer* fadeTimer; // steps the sleep timer's fade

    // Equalizer controls, the coefficient grid, the settings file and the presets.
    // Band index 0..8 from Edit13 (clamped); a text that is not an integer throws.
    int SelectedBand();
    void ShowBandType(int band);
    void FillCoefficientGrid();
    void ApplyLevels();                        // Button12 "EQ SET: unit dB "
    void Button4Click();                       // reset
    void TypeButtonClick(QPushButton* button); // Button8 ... Button41
    void Edit13Change();
    void Edit1Change();
    void Edit2Change();
    void Edit3Change();
    void Edit6Change();
    void RadioGroup1Click();
    void StringGrid1Click(int row, int column);
    void Button44Click(); // "Fs変更"
    void Button43Click(); // shows or hides the test-flow options
    void LoadSettings();
    // A level or mix box that does not convert throws a BoxConversionError naming it; the keys
    // written before it stay.
    void SaveSettings();
    void StorePreset(const std::string& section);
    // False (and a log line) when the section does not exist.
    bool CallPreset(const std::string& section);

    const std::filesystem::path settingsFile;
    int lastBandNumber = 1;
    // OpenDialog1's filter entry: 1 wav, 2 mp3, 3 wma.
    int openDialogFilterIndex = 1;
    std::string adress1;
    std::string adress2;
    bool bUrlReady = false;
    // Where save mode writes the raw stream.
    std::string sOutTestMp3 = "outtest.mp3";

signals:
    // The engine's transport may have changed.
    void transportChanged();
    // The stream sent a new title.
    void streamTitleChanged();

protected:
    // Every close runs FormClose; a close whose save fails keeps the window open.
    void closeEvent(QCloseEvent* event) override;
    // Files and addresses dropped anywhere on the window (the grid too) are appended; as with
    // the song buttons, nothing starts until PLAY.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Connects to the prepared address; its redirects are counted afresh.
    void ConnectStream();
    void ConfigureFromSettings(const std::filesystem::path& settingsPath);
    void ConnectHandlers();
    QWidget* BuildBandEditor();
    QWidget* BuildLevels();
    QWidget* BuildPresets();
    QWidget* BuildPages();
    QWidget* BuildTransport();
    void BuildResponsePage();
    void BuildCoefficientPage();
    void BuildDescriptionPage();
    void BuildPlaylistPage();
    void BuildTestFlowPage();
    void BuildDeviceMenu();
    void BuildRadioMenu();
    // Writes one [RADIO] switch of the menu at once.
    void SaveRadioSwitch(const char* key, bool on);

    void StartUp();
    void ConnectEqualizerHandlers();
    void ConnectPresetButtons();
    void ShowBandParameters(int band);
    void RedrawForBand(int band);
    void RedrawForChain();
    // The boxes the session shows values in while it loads the settings or calls a preset.
    void ConnectSession();

    // The last minute of the sleep timer starts or ends the fade.
    void UpdateSleepFade();
    void StepSleepFade();

    void ConnectStreamHandlers();

    // The close sequence; with keepOpen a box that does not convert throws, otherwise its error
    // is returned.
    QString CloseSequence(bool keepOpen);
    bool closed_ = false;
    bool closeUnderWay_ = false;
    // [SLEEP] fade: the volume fades out in the sleep timer's last minute.
    bool sleepFadeOn_ = true;
    QElapsedTimer sleepFadeClock_;
};

} // namespace korvel
