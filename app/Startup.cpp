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
#include "app/HistoryWindow.h"
#include "app/ReceiverControl.h"
#include "app/SpectrumWindow.h"
#include "app/horavex1.h"
#include "config/Logs.h"
#include "config/Settings.h"
#include "decode/Stations.h"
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

// A stored value that no item of its group offers takes its place among the
// group's values, in order, with their unit: "150 ms" between "100 ms" and
// "200 ms", never below "auto".
void TForm1::PlaceUserItem(QAction* item, double value,
                           std::initializer_list<std::pair<QAction*, double>> fixed, QAction* end) {
    QAction* before = end;
    for (const auto& [action, preset] : fixed) {
        if (preset > value) {
            before = action;
            break;
        }
    }
    PopupMenu1->removeAction(item);
    PopupMenu1->insertAction(before, item);
}

void TForm1::FormCreate() {
    config::Settings& settings = *Context.Settings;
    ReceiverControl& chain = *Context.Receiver;

    // Every key read, clamped and written straight back. A file that cannot
    // be written is said once; the values read are in force all the same.
    const config::Settings::LoadResult loaded = settings.Load();
    if (loaded.WriteFailed && Context.Warn)
        Context.Warn(loaded.WriteError);
    if (Context.Note)
        for (const std::string& line : loaded.Unreadable)
            Context.Note(line);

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

    // The list position of a name is its device number.
    const std::vector<std::string> devices = chain.InputDevices();
    if (Context.Replay) {
        // The recording is the one input there is: the box names it and
        // takes no typed text, whatever SND_INPUT says for the sound card.
        ComboBox1->setEditable(false);
        for (const std::string& name : devices)
            ComboBox1->addItem(QString::fromStdString(name));
        ComboBox1->setCurrentIndex(devices.empty() ? -1 : 0);
    } else {
        for (size_t i = 0; i < devices.size(); ++i) {
            ComboBox1->addItem(QString::fromStdString(devices[i]));
            if (static_cast<int>(i) == settings.SND_INPUT)
                ComboBox1->setCurrentIndex(static_cast<int>(i));
        }
        if (ComboBox1->currentIndex() != settings.SND_INPUT || settings.SND_INPUT < 0) {
            ComboBox1->setCurrentIndex(-1);
            ComboBox1->setEditText("default");
        }
    }

    Logs().RestartRun();
    if (CheckBox1->isChecked())
        Logs().TimeCorrectionSwitch(true);

    chain.ClearBlocks();
    chain.OpenInput(settings.SND_INPUT, 2);

    // The start dial's station; the stored dial's button then switches (an
    // unknown dial checks the first).
    const receiver::StationFilters& first = receiver::Stations[0];
    chain.ReplaceFilters(first);
    chain.SetReceiveMode(first.ReceiveMode());
    if (const auto delay = decode::StationDelay(first, settings))
        chain.SetStationDelay(*delay);

    QRadioButton* const dialButtons[] = {RadioButton1, RadioButton2, RadioButton3, RadioButton4};
    static_assert(std::size(dialButtons) == std::size(receiver::Stations));
    dialButtons[&receiver::ForDial(settings.DIAL) - receiver::Stations]->setChecked(true);

    user1->setVisible(false);
    switch (settings.WRITE_DF_PERIOD_MIN) {
        case 5:
            N5min1->setChecked(true);
            break;
        case 10:
            N10min1->setChecked(true);
            break;
        case 15:
            N15min1->setChecked(true);
            break;
        case 20:
            N20min1->setChecked(true);
            break;
        case 30:
            N30min1->setChecked(true);
            break;
        default:
            settings.UserDfPeriod = settings.WRITE_DF_PERIOD_MIN;
            user1->setText(QString::number(settings.UserDfPeriod) + " min");
            user1->setVisible(true);
            user1->setChecked(true);
            PlaceUserItem(user1, settings.UserDfPeriod,
                          {{N5min1, 5}, {N10min1, 10}, {N15min1, 15}, {N20min1, 20}, {N30min1, 30}},
                          N2);
    }

    user2->setVisible(false);
    switch (static_cast<int>(settings.NB_THRESHOLD_DB)) {
        case 10:
            N10dB1->setChecked(true);
            break;
        case 15:
            N15dB1->setChecked(true);
            break;
        case 20:
            N20dB1->setChecked(true);
            break;
        case 25:
            N25dB1->setChecked(true);
            break;
        default:
            settings.UserNbThresholdDb = settings.NB_THRESHOLD_DB;
            user2->setText(ShortestDecimal(settings.UserNbThresholdDb) + " dB");
            user2->setVisible(true);
            user2->setChecked(true);
            PlaceUserItem(user2, settings.UserNbThresholdDb,
                          {{N10dB1, 10}, {N15dB1, 15}, {N20dB1, 20}, {N25dB1, 25}}, N1);
    }

    const double tolerance = settings.DtTolerance.Value();
    switch (static_cast<int>(std::lround(tolerance * 1000))) {
        case 50:
            N50ms1->setChecked(true);
            break;
        case 100:
            N100ms1->setChecked(true);
            break;
        case 200:
            N200ms1->setChecked(true);
            break;
        case 300:
            N300ms1->setChecked(true);
            break;
        default:
            settings.UserDtTolerance = tolerance;
            user3->setText(ShortestDecimal(tolerance * 1000) + " ms");
            user3->setVisible(true);
            user3->setChecked(true);
            PlaceUserItem(user3, tolerance * 1000,
                          {{N50ms1, 50}, {N100ms1, 100}, {N200ms1, 200}, {N300ms1, 300}}, auto1);
    }
    if (settings.DtTolerance.Automatic())
        auto1->setChecked(true);

    Label1->SetCaption(settings.USE_LEFT_CHANNEL ? "Sound Input (L):" : "Sound Input (R):");
    writedTtologfile1->setChecked(settings.WRITE_DT_TO_FILE);
    WritedFtoLogFile1->setChecked(settings.WRITE_DF_TO_FILE);

    // The worker's first block starts at a whole second of the program clock.
    if (!chain.CreateWorker()) {
        if (Context.Warn)
            Context.Warn("Cannot start the processing thread: nothing will be received.");
        return;
    }
    const int ms = Context.Clock->Now().Nanoseconds / 1'000'000;
    if (Context.Sleep)
        Context.Sleep(1000 - ms);
    chain.StartWorker();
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

void TForm1::PauseWorker(bool outsideRead) {
    if (!Context.Receiver->WorkerExists())
        return;
    Context.Receiver->Pause(outsideRead);
}

void TForm1::ResumeWorker(bool paused) {
    if (paused)
        Context.Receiver->Resume();
}

}  // namespace app
