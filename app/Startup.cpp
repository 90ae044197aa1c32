// Start-up and closing of the window, in the program's fixed order.
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "app/Controls.h"
#include "app/FormDesign.h"
#include "app/HistoryWindow.h"
#include "app/ReceiverControl.h"
#include "app/SpectrumWindow.h"
#include "app/horavex1.h"
#include "config/Logs.h"
#include "config/Settings.h"
#include "platform/Display.h"
#include "platform/FloatToStr.h"
#include "platform/LocalTime.h"
#include "platform/SystemClock.h"

namespace app {

namespace {

// The shortest decimal text that reads back as the value (up to 15 digits).
QString ShortestDecimal(double value) {
    return QString::fromStdString(platform::FloatToStr(value));
}

}  // namespace

void TForm1::FormCreate() {
    config::Settings& settings = *Context.Settings;

    // Every key read, clamped and written straight back. A file that cannot
    // be written is said once; the values read are in force all the same.
    const config::Settings::LoadResult loaded = settings.Load();
    if (loaded.WriteFailed && Context.Warn)
        Context.Warn(loaded.WriteError);
    if (Context.Note)
        for (const std::string& line : loaded.Unreadable)
            Context.Note(line);

    ShowSettings();
    ShowInputDevices(Context.Receiver->InputDevices());

    Logs().RestartRun();
    if (CheckBox1->isChecked())
        Logs().TimeCorrectionSwitch(true);

    PrepareChain();
    ShowPresets();
    Label1->SetCaption(settings.USE_LEFT_CHANNEL ? "Sound Input (L):" : "Sound Input (R):");
    writedTtologfile1->setChecked(settings.WRITE_DT_TO_FILE);
    WritedFtoLogFile1->setChecked(settings.WRITE_DF_TO_FILE);
    StartWorkerOnWholeSecond();
}

// The switches and the menu's own groups as the file has them.
void TForm1::ShowSettings() {
    config::Settings& settings = *Context.Settings;
    (settings.USE_LEFT_CHANNEL ? SoundInputLEFT1 : SoundInputRIGHT1)->setChecked(true);
    (settings.DEMOD_USE_2_FILTERS ? twofiltersdetectors1 : N1filterdetector1)->setChecked(true);
    ProgressBar1->setVisible(settings.DEMOD_USE_2_FILTERS);

    // Without CheckBox1Click: its line would land in the previous run's log,
    // after its exit line, just before that log is rotated away. The new
    // log says it once it has begun.
    {
        const QSignalBlocker quiet(CheckBox1);
        CheckBox1->setChecked(settings.ENABLE);
    }
    settings.Change(config::Key::ENABLE, CheckBox1->isChecked());

    dTtolerance1->setText(QString::fromStdString(ToleranceCaption(settings.DtTolerance.Value())));
    CheckBox3->setChecked(settings.PARITY_CHECK_ENABLE);
    weaksignaldecoder1->setChecked(settings.WEAK_DECODER);
    CheckBox2->setChecked(settings.NB_ENABLE);
}

// The list position of a name is its device number.
void TForm1::ShowInputDevices(const std::vector<std::string>& devices) {
    const int stored = Context.Settings->SND_INPUT;
    if (Context.Replay) {
        // The recording is the one input there is: the box names it and
        // takes no typed text, whatever SND_INPUT says for the sound card.
        ComboBox1->setEditable(false);
        for (const std::string& name : devices)
            ComboBox1->addItem(QString::fromStdString(name));
        ComboBox1->setCurrentIndex(devices.empty() ? -1 : 0);
        return;
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        ComboBox1->addItem(QString::fromStdString(devices[i]));
        if (static_cast<int>(i) == stored)
            ComboBox1->setCurrentIndex(static_cast<int>(i));
    }
    if (ComboBox1->currentIndex() != stored || stored < 0) {
        ComboBox1->setCurrentIndex(-1);
        ComboBox1->setEditText("default");
    }
}

// The input opened and the start dial's station set; the stored dial's
// button then switches (an unknown dial checks the first).
void TForm1::PrepareChain() {
    const config::Settings& settings = *Context.Settings;
    ReceiverControl& chain = *Context.Receiver;
    chain.ClearBlocks();
    chain.OpenInput(settings.SND_INPUT, 2);

    chain.TuneTo(receiver::Stations[0]);

    QRadioButton* const dialButtons[] = {RadioButton1, RadioButton2, RadioButton3, RadioButton4};
    static_assert(std::size(dialButtons) == std::size(receiver::Stations));
    dialButtons[&receiver::ForDial(settings.DIAL) - receiver::Stations]->setChecked(true);
}

// Each preset group checks the item of the stored value; a value that no
// item offers goes to the group's "user" item, which its handler sets again.
void TForm1::ShowPresets() {
    config::Settings& settings = *Context.Settings;
    const int minutes = settings.WRITE_DF_PERIOD_MIN;
    if (!CheckPreset(DfPeriodGroup, minutes, minutes, QString::number(minutes)))
        settings.UserDfPeriod = minutes;

    const double db = settings.NB_THRESHOLD_DB;
    if (!CheckPreset(NbThresholdGroup, static_cast<int>(db), db, ShortestDecimal(db)))
        settings.UserNbThresholdDb = db;

    const double tolerance = settings.DtTolerance.Value();
    const double ms = tolerance * 1000;
    if (!CheckPreset(DtToleranceGroup, static_cast<int>(std::lround(ms)), ms, ShortestDecimal(ms)))
        settings.UserDtTolerance = tolerance;
    if (settings.DtTolerance.Automatic())
        auto1->setChecked(true);
}

// Checks the item of `group` whose preset is `stored` (the value as the
// group compares it, in its captions' unit). Otherwise the "user" item shows
// `number` with that unit, checked and shown among the presets in order of
// `value`: "150 ms" between "100 ms" and "200 ms", never below "auto".
bool TForm1::CheckPreset(int group, int stored, double value, const QString& number) {
    const MenuItemDesign& userDesign = UserItemOf(group);
    QAction* const user = this->*userDesign.Member;
    user->setVisible(false);
    QAction* before = nullptr;
    bool afterUser = false;
    for (const MenuItemDesign& item : MenuDesign()) {
        if (item.Group == group && item.Preset) {
            if (static_cast<int>(*item.Preset) == stored) {
                (this->*item.Member)->setChecked(true);
                return true;
            }
            if (!before && *item.Preset > value)
                before = this->*item.Member;
        }
        // Past the presets: the item the user item stands before by design.
        if (afterUser && !before)
            before = this->*item.Member;
        afterUser = &item == &userDesign;
    }
    user->setText(number + QString::fromStdString(CaptionUnit(group)));
    user->setVisible(true);
    user->setChecked(true);
    PopupMenu1->removeAction(user);
    PopupMenu1->insertAction(before, user);
    return false;
}

// The worker's first block starts at a whole second of the program clock.
void TForm1::StartWorkerOnWholeSecond() {
    const int ms = Context.Clock->Now().Nanoseconds / 1'000'000;
    if (Context.Sleep)
        Context.Sleep(1000 - ms);
    Context.Receiver->StartWorker();
}

std::optional<int> TForm1::RunStartup(bool headless) {
    const auto end = [this](int status) {
        Shutdown();
        return status;
    };
    try {
        FormCreate();
    } catch (const config::SettingsError& e) {
        // Nothing may be written where the settings or the logs would go.
        if (Context.Warn)
            Context.Warn(e.what());
        return end(2);
    } catch (const std::exception& e) {
        if (Context.Warn)
            Context.Warn(std::string("start-up stopped: ") + e.what());
        // Unattended, a program that cannot start is better ended: its
        // service manager sees the failure and may start it again.
        if (headless) {
            FormClose();
            return end(1);
        }
    }
    return std::nullopt;
}

void TForm1::FormClose() {
    if (Closed)
        return;
    Closed = true;
    Logs().Exit();
}

void TForm1::Shutdown() {
    if (ShutDown)
        return;
    ShutDown = true;
    if (Spectrum)
        Spectrum->close();
    if (History)
        History->close();
    for (QTimer* timer : {Timer1, Timer2, Timer3})
        if (timer)
            timer->stop();
    if (Context.Receiver)
        Context.Receiver->Stop();
}

// The worker stops before the exit line, so that the line is the log's last.
void TForm1::closeEvent(QCloseEvent* event) {
    Shutdown();
    FormClose();
    event->accept();
}

// The paths in force are those start-up read; a log object costs nothing.
config::Logs TForm1::Logs() const {
    return config::Logs(*Context.Settings, *Context.Clock);
}

bool TForm1::PauseWorker(bool outsideRead) {
    return Context.Receiver->Pause(outsideRead);
}

void TForm1::ResumeWorker(bool paused) {
    if (paused)
        Context.Receiver->Resume();
}

}  // namespace app
