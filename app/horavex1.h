#pragma once
// The main window. Its members are exactly its controls, menu items and
// timers; the program's state lives in the objects of FormContext, which the
// window only borrows. The layout is built in FormLayout.cpp, the handlers
// live in StationHandlers.cpp, SwitchHandlers.cpp, MenuHandlers.cpp and
// Timers.cpp, start-up and closing in Startup.cpp.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Display.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QMenu;
class QProgressBar;
class QRadioButton;
class QStatusBar;
class QTimer;

namespace config {
class Logs;
class Settings;
}  // namespace config
namespace receiver {
struct StationFilters;
}
namespace platform {
class SystemClock;
}

namespace app {

class ReceiverControl;
class TLabel;
class TPanel;
class TImage;
class SpectrumWindow;
class HistoryWindow;
struct MenuItemDesign;

// The window's line for reception beside the status line, above the status
// bar: the design's client area grows by it.
constexpr int ReceptionLineHeight = 15;

struct FormContext {
    config::Settings* Settings = nullptr;
    platform::SystemClock* Clock = nullptr;
    ReceiverControl* Receiver = nullptr;
    // A recording is replayed: the input box names it alone, and choosing
    // it carries the replay on without a word to the settings or the log.
    bool Replay = false;
    // Where display changes go so that they stay in order with the worker's;
    // null: straight to the widgets.
    platform::Display* Display = nullptr;
    // The wait of start-up for the next whole second; tests replace it.
    std::function<void(int ms)> Sleep;
    // Tells the user once that the settings file cannot be written.
    std::function<void(const std::string& message)> Warn;
    // One line for the journal (a settings value that could not be read).
    std::function<void(const std::string& line)> Note;
};

class TForm1 : public QWidget {
  public:
    explicit TForm1(FormContext context, QWidget* parent = nullptr);
    ~TForm1() override;

    // --- controls (design state in FormDesign.cpp, built in FormLayout.cpp) ---
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TImage* Image1 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label5 = nullptr;
    TLabel* Label6 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    TPanel* Panel1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QProgressBar* ProgressBar2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    TLabel* Label7 = nullptr;  // which decoder found the last telegram, its age
    TLabel* Label8 = nullptr;  // the weak-signal decoder's state
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* Timer3 = nullptr;

    // --- PopupMenu1 ---
    QMenu* PopupMenu1 = nullptr;
    QAction* WritedFtoLogFile1 = nullptr;
    QAction* Period1 = nullptr;
    QAction* N5min1 = nullptr;
    QAction* N10min1 = nullptr;
    QAction* N15min1 = nullptr;
    QAction* N20min1 = nullptr;
    QAction* N30min1 = nullptr;
    QAction* user1 = nullptr;
    QAction* N2 = nullptr;
    QAction* writedTtologfile1 = nullptr;
    QAction* N3 = nullptr;
    QAction* NBthreshold1 = nullptr;
    QAction* N10dB1 = nullptr;
    QAction* N15dB1 = nullptr;
    QAction* N20dB1 = nullptr;
    QAction* N25dB1 = nullptr;
    QAction* user2 = nullptr;
    QAction* N1 = nullptr;
    QAction* dTtolerance1 = nullptr;
    QAction* N50ms1 = nullptr;
    QAction* N100ms1 = nullptr;
    QAction* N200ms1 = nullptr;
    QAction* N300ms1 = nullptr;
    QAction* user3 = nullptr;
    QAction* auto1 = nullptr;
    QAction* N4 = nullptr;
    QAction* Demodulator1 = nullptr;
    QAction* N1filterdetector1 = nullptr;
    QAction* twofiltersdetectors1 = nullptr;
    QAction* weaksignaldecoder1 = nullptr;
    QAction* N5 = nullptr;
    QAction* SoundInputLEFT1 = nullptr;
    QAction* SoundInputRIGHT1 = nullptr;
    QAction* N6 = nullptr;
    QAction* Spectrum1 = nullptr;
    QAction* History1 = nullptr;

    // --- life cycle (Startup.cpp) ---
    void FormCreate();
    // FormCreate as the program runs it. The exit status when the program is
    // to end now, the worker stopped: 2 when the settings file or its log
    // paths are refused (said, and nothing written), 1 when a headless
    // start-up failed (said); empty to go on (a window's failed start-up is
    // said, and the window opens all the same).
    std::optional<int> RunStartup(bool headless);
    void FormClose();
    // Stops the worker; after it nothing of the chain runs. Idempotent.
    void Shutdown();

    // --- station and dial (StationHandlers.cpp) ---
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void RadioButton4Click();

    // --- sound input and switches (SwitchHandlers.cpp) ---
    void ComboBox1Change();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox3Click();
    void SoundInputLEFT1Click();
    void SoundInputRIGHT1Click();

    // --- timers (Timers.cpp) ---
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    // Label7 and Label8 from the decoders' reception status (Timer1 calls it).
    void ShowReception();

    // --- settings menu (MenuHandlers.cpp) ---
    void WritedFtoLogFile1Click();
    void writedTtologfile1Click();
    void auto1Click();
    void N1filterdetector1Click();
    void twofiltersdetectors1Click();
    void weaksignaldecoder1Click();

    // --- the spectrum view (SpectrumHandlers.cpp) ---
    void Spectrum1Click();
    // The view, once the item has opened it; null before.
    SpectrumWindow* SpectrumView() const { return Spectrum; }
    // The history view (HistoryHandlers.cpp), the same way.
    void History1Click();
    HistoryWindow* HistoryView() const { return History; }

    // A replay read to its end while the worker still runs: the worker rests,
    // the status bar says so and the panel turns grey (the program's watch
    // calls it).
    void CheckInputEnd();
    // The station of the checked dial button (the start dial before start-up
    // has checked one).
    const receiver::StationFilters& SelectedStation() const;

    // The text of StatusBar1.
    QString StatusLine() const;

    // One change of the worker's (or a handler's) to the controls; on the
    // window's thread only (DisplayApply.cpp).
    void ApplyChange(const platform::DisplayChange& change);
    // The control that shows a read-out; null for the dT tolerance, which
    // is the caption of the menu item dTtolerance1.
    QWidget* ControlOf(platform::Readout readout) const;

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // FormLayout.cpp
    void CreateControls();
    void KeepReadoutsApart();
    void SetFocusOrder();
    void FitFixedCaptions();
    void PlaceThreshold();
    void CreateMenu();
    void CreateTimers();
    void ConnectHandlers();

    // Startup.cpp
    void ShowSettings();
    void ShowInputDevices(const std::vector<std::string>& devices);
    void PrepareChain();
    void StartWorkerOnWholeSecond();
    void ShowPresets();
    bool CheckPreset(int group, int stored, double value, const QString& number);

    // Handler helpers.
    void SelectStation(const receiver::StationFilters& station);
    void ChoosePreset(const MenuItemDesign& item);
    void SetChannel(QAction* item, bool left);
    config::Logs Logs() const;
    // True when there was a worker to pause, to be resumed.
    bool PauseWorker(bool outsideRead);
    void ResumeWorker(bool paused);
    // Through the display queue when there is one, so that the change keeps
    // its place among the worker's.
    void Show(const platform::DisplayChange& change);
    void SetCaption(platform::Readout readout, const std::string& text);
    void SetState(platform::Readout readout, platform::State state);
    void SetStatusLine(const std::string& text);

    FormContext Context;
    SpectrumWindow* Spectrum = nullptr;
    HistoryWindow* History = nullptr;
    bool Closed = false;
    bool ShutDown = false;
};

// Caption of dTtolerance1 for a tolerance in seconds.
std::string ToleranceCaption(double seconds);

}  // namespace app
