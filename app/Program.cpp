#include "app/Program.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QStyleFactory>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AudioInput.h"
#include "app/ChainReceiver.h"
#include "app/Controls.h"
#include "app/CorrectionLines.h"
#include "app/HistoryPicture.h"
#include "app/Options.h"
#include "app/QtDisplay.h"
#include "app/ReceptionText.h"
#include "app/Screenshots.h"
#include "app/ServiceNotifier.h"
#include "app/Signals.h"
#include "app/SpectrumFile.h"
#include "app/SpectrumWindow.h"
#include "app/horavex1.h"
#include "clocksync/ChronyBridge.h"
#include "clocksync/NtpShm.h"
#include "config/Settings.h"
#include "platform/FormatC.h"
#include "platform/LinuxClock.h"
#include "platform/Thread.h"
#include "platform/VirtualClock.h"

namespace app {

namespace {

// Headless runs keep standard error for what concerns the user: Qt's note
// about a missing runtime folder (usual for root and for services) is not.
void HeadlessMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set"))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The state of reception in one line, for whoever watches a service.
// With the weak-signal decoder on, the decoded telegrams also per decoder;
// then what the weak-signal decoder does and the last telegram's decoder,
// time and age.
void PrintStatus(const TForm1& form, ChainReceiver& chain, const platform::SystemClock& clock,
                 const config::Settings& settings) {
    const ChainReceiver::TelegramCounts telegrams = chain.Telegrams();
    const unsigned long long accepted = telegrams.Accepted;
    const unsigned long long soft = telegrams.AcceptedSoft;
    std::string line = platform::FormatC(
        "%s STATUS station=%s level=%s SNR=%s %s dT=%.3fs decoded=%llu rejected=%llu",
        FormatUtcStamp(clock.Now()).c_str(), qPrintable(form.Panel1->text()),
        qPrintable(form.Label5->text()), qPrintable(form.Label4->text()),
        qPrintable(form.Label3->text()), telegrams.LastDt, accepted,
        static_cast<unsigned long long>(telegrams.Rejected));
    if (settings.WEAK_DECODER.load())
        line += platform::FormatC(" receiver=%llu weak=%llu", accepted - soft, soft);
    line += ReceptionFields(chain.Reception(), clock.Now().Seconds);
    line += chain.InputLost() ? " input=lost\n" : "\n";
    WriteOutput(stdout, line);
}

// Qt gives up inside QApplication's constructor when a window has no display
// to go to: a fatal message, then abort(). The user gets one line saying so
// instead, and nothing has been written yet. Whatever else Qt says while it
// starts is held back and printed once it has started.
std::vector<std::string> HeldStartMessages;

void StartMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs("horavex: no display found to open the window on; --headless runs without one\n",
                   stderr);
        std::_Exit(2);
    }
    if (type != QtDebugMsg && type != QtInfoMsg)
        HeldStartMessages.push_back(message.toStdString());
}

void ReleaseStartMessages() {
    for (const std::string& message : HeldStartMessages)
        std::fprintf(stderr, "%s\n", message.c_str());
    HeldStartMessages.clear();
}

int ListDevices() {
    const std::vector<std::string> devices = SoundCardDevices();
    std::printf("-1\tdefault\n");
    for (size_t i = 0; i < devices.size(); ++i)
        std::printf("%zu\t%s\n", i, devices[i].c_str());
    return 0;
}

void SayOnStderr(const std::string& line) {
    std::fprintf(stderr, "horavex: %s\n", line.c_str());
}

// Before the application exists: where Qt draws and what it may say.
void PrepareQt(bool headless) {
    // The hidden window needs no display server.
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!headless)
        qInstallMessageHandler(StartMessages);
    else
        qInstallMessageHandler(HeadlessMessages);
}

void StyleApplication(bool headless) {
    if (!headless) {
        qInstallMessageHandler(nullptr);
        ReleaseStartMessages();
    }
    // Qt adopts the user's locale; numbers in texts and files keep their point.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Horavex");
    if (QStyle* style = QStyleFactory::create("Fusion"))
        QApplication::setStyle(style);
    // The views, menus and hints in the window's sans faces too, whatever
    // fontconfig calls its default.
    QFont sans = QApplication::font();
    sans.setFamilies(WindowFont(11).families());
    sans.setStyleHint(QFont::SansSerif);
    QApplication::setFont(sans);
}

// The program clock and what it reads: the sound card on the machine's
// clock, or a recording on a virtual clock. Throws when the recording
// cannot be used.
struct InputAndClock {
    std::unique_ptr<platform::SystemClock> Clock;
    std::unique_ptr<AudioInput> Input;
};

InputAndClock OpenInputAndClock(const Options& options) {
    InputAndClock opened;
    if (options.InputFile.empty()) {
        opened.Clock = std::make_unique<platform::LinuxClock>();
        opened.Input = OpenSoundCard();
    } else {
        auto virtualClock = std::make_unique<platform::VirtualClock>();
        opened.Input = OpenRecording(options, *virtualClock);
        opened.Clock = std::move(virtualClock);
    }
    return opened;
}

// How the program tells the user: on standard error when headless, in a
// message box otherwise.
struct UserMessages {
    audio::Notifier Notify;
    std::function<void(const std::string&)> Warn;
};

UserMessages MessagesFor(bool headless) {
    UserMessages messages;
    if (headless) {
        messages.Notify = [](const std::string& text, const std::string&) {
            std::fprintf(stderr, "horavex: %s\n", text.c_str());
        };
        messages.Warn = [](const std::string& text) {
            std::fprintf(stderr, "horavex: %s\n", text.c_str());
        };
    } else {
        messages.Notify = [](const std::string& text, const std::string& caption) {
            QMessageBox::warning(nullptr, QString::fromStdString(caption),
                                 QString::fromStdString(text));
        };
        messages.Warn = [](const std::string& text) {
            QMessageBox::warning(nullptr, "Horavex", QString::fromStdString(text));
        };
    }
    return messages;
}

// The time daemons the options name. chronyd disciplines the machine's
// clock, so its samples carry that clock's time, whatever clock the program
// measures against. They outlive the worker that calls them.
struct TimeDaemons {
    platform::LinuxClock MachineClock;
    std::unique_ptr<clocksync::ChronyBridge> Chrony;
    std::unique_ptr<clocksync::NtpShm> Shm;
    clocksync::OffsetListeners Listeners;

    // Throws when the shared-memory segment cannot be had.
    explicit TimeDaemons(const Options& options) {
        if (!options.ChronySocket.empty())
            Chrony = std::make_unique<clocksync::ChronyBridge>(options.ChronySocket, MachineClock);
        if (options.ShmUnit)
            Shm = std::make_unique<clocksync::NtpShm>(*options.ShmUnit, MachineClock);
        Listeners.Add(Chrony.get());
        Listeners.Add(Shm.get());
    }
};

FormContext ContextFor(const Options& options, config::Settings& settings,
                       platform::SystemClock& clock, ChainReceiver& chain, QtDisplay& display,
                       const UserMessages& messages) {
    FormContext context;
    context.Settings = &settings;
    context.Clock = &clock;
    context.Receiver = &chain;
    context.Replay = !options.InputFile.empty();
    context.Display = &display;
    // The virtual clock of a full-speed replay moves only with the audio read,
    // so waiting for its next whole second would wait for nothing.
    if (options.InputFile.empty() || options.Realtime)
        context.Sleep = platform::SleepMilliseconds;
    context.Warn = messages.Warn;
    context.Note = SayOnStderr;
    return context;
}

// The end of a replay closes a headless run; the window says so.
void WatchReplayEnd(TForm1* window, ChainReceiver& chain, bool headless,
                    const std::function<void()>& closeProgram) {
    auto* watch = new QTimer(window);
    QObject::connect(watch, &QTimer::timeout, window, [&chain, window, headless, closeProgram] {
        if (!headless)
            window->CheckInputEnd();
        else if (chain.InputEnded())
            closeProgram();
    });
    watch->start(20);
}

// A sound library caught in a stream burns a core for good: a service
// ends with a failure, for systemd to start it anew (Restart=on-failure);
// the window says so once.
void WatchStuckInput(TForm1* window, ChainReceiver& chain, bool headless,
                     const std::function<void(int)>& closeWith,
                     const std::function<void(const std::string&)>& warn) {
    auto* watch = new QTimer(window);
    QObject::connect(watch, &QTimer::timeout, window, [&chain, watch, headless, closeWith, warn] {
        if (!chain.InputStuck())
            return;
        watch->stop();
        if (headless) {
            SayOnStderr("exiting with status 1, for the service to be started anew");
            closeWith(1);
        } else {
            warn("The sound library is stuck in a closed sound input. Please restart Horavex.");
        }
    });
    watch->start(1000);
}

// The pictures of the whole recording that the options ask for, once the
// worker has ended; the exit status (1 when one cannot be written).
int WritePictures(const Options& options, const config::Settings& settings, const TForm1& form,
                  const ChainReceiver& chain) {
    int status = 0;
    if (!options.SpectrumPicture.empty()) {
        RecordingSpectrum what;
        what.Recording = options.InputFile;
        what.Start = options.Start;
        what.LeftChannel = settings.USE_LEFT_CHANNEL.load();
        what.Station = &form.SelectedStation();
        what.TwoFilters = settings.DEMOD_USE_2_FILTERS.load() &&
                          what.Station->ReceiveMode() == decode::ReceiveMode::Telegrams;
        if (const ReceiverControl::DfStatistics df = chain.Df(); df.Readings > 0)
            what.DfHz = df.Mean;
        try {
            WriteRecordingSpectrum(what, options.SpectrumPicture);
        } catch (const SpectrumFileError& e) {
            std::fprintf(stderr, "horavex: %s\n", e.what());
            status = 1;
        }
    }
    if (!options.HistoryPicture.empty()) {
        const QString title =
            QString("dT, dF and SNR over the recording %1")
                .arg(QString::fromStdString(std::filesystem::path(options.InputFile).filename()));
        if (!WriteHistoryPicture(SceneOf(chain.History().Read(), title),
                                 QString::fromStdString(options.HistoryPicture))) {
            std::fprintf(stderr, "horavex: cannot write %s\n", options.HistoryPicture.c_str());
            status = 1;
        }
    }
    return status;
}

}  // namespace

// Longer than the rest on purpose: every object of a run lives on this stack,
// declared in the order it must be built and, backwards, released (the
// worker ends before the window, the display and the clock it uses). The
// steps are the functions above; what is left here is their order.
int RunProgram(int argc, char** argv) {
    // Before anything else, so that an early signal is not the end.
    InstallSignalHandlers();
    const ParseResult parsed = ParseOptions(argc, argv);
    if (parsed.Next == ParseResult::Action::Exit)
        return parsed.ExitCode;
    const Options& options = parsed.Values;
    if (options.ListDevices)
        return ListDevices();

    const bool headless = options.Headless;
    PrepareQt(headless);
    QApplication application(argc, argv);
    StyleApplication(headless);

    // The input first: a recording that cannot be used ends the program
    // before anything is written.
    InputAndClock opened;
    try {
        opened = OpenInputAndClock(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "horavex: %s\n", e.what());
        return 2;
    }
    platform::SystemClock& clock = *opened.Clock;

    config::Settings settings(options.ConfigFile.empty()
                                  ? std::filesystem::path{}
                                  : std::filesystem::path(options.ConfigFile));
    settings.WeakDecoderOverride = options.WeakDecoder;
    settings.OtherFiles = {{"--input", options.InputFile}, {"--spectrum", options.SpectrumPicture}};
    QtDisplay display(&clock, headless ? stdout : nullptr);
    const UserMessages messages = MessagesFor(headless);

    // A recording needs no realtime priority, and must not starve the window.
    CorrectionLines correctionLines(settings, clock);
    std::unique_ptr<TimeDaemons> daemons;
    try {
        daemons = std::make_unique<TimeDaemons>(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "horavex: %s\n", e.what());
        return 2;
    }
    clocksync::OffsetListeners& timeDaemons = daemons->Listeners;
    // The daemon may set this machine's clock from it: the user is told.
    if (!options.InputFile.empty() && !timeDaemons.Empty())
        SayOnStderr("feeding the time daemon from the recording " + options.InputFile +
                    ", not from the air");
    // A sound card is kept: reopened whenever it stops delivering. A
    // recording never stalls.
    audio::HealingOptions healing;
    healing.Heal = options.InputFile.empty();
    // A running program's history covers the last day, a recording's its whole run.
    ChainReceiver chain(
        settings, display, clock, correctionLines, opened.Input->Driver, messages.Notify,
        options.InputFile.empty(), healing, SayOnStderr,
        options.InputFile.empty() ? history::Span::LastDay : history::Span::WholeRun);
    chain.SetOffsetListener(timeDaemons.Empty() ? nullptr : &timeDaemons);
    ServiceNotifier service([&chain] { return chain.Iterations(); });
    if (!options.InputFile.empty() && !options.Realtime)
        chain.ReplayAtFullSpeed();

    auto form =
        std::make_unique<TForm1>(ContextFor(options, settings, clock, chain, display, messages));
    display.Attach(form.get());

    // Closing by a signal or by the end of a recording is closing the window.
    // A signal that comes while start-up waits in a message box (a sound
    // card that cannot be opened) ends the box; start-up then runs to its
    // end, and the program closes as soon as its event loop runs.
    TForm1* window = form.get();
    bool started = false;
    std::optional<int> closeAtStart;
    auto closeWith = [window, &display, &service, &started, &closeAtStart](int status) {
        if (!started) {
            if (!closeAtStart)
                closeAtStart = status;
            QApplication::exit(status);
            return;
        }
        service.Stopping();
        window->Shutdown();
        display.Drain();
        window->FormClose();
        window->close();
        QApplication::exit(status);
    };
    auto closeProgram = [closeWith] { closeWith(0); };
    CatchTerminationSignals(window, closeProgram);
    CatchStatusSignal(window, [window, &chain, &clock, &settings] {
        PrintStatus(*window, chain, clock, settings);
    });

    if (const std::optional<int> end = form->RunStartup(headless)) {
        display.Detach();
        return *end;
    }
    started = true;
    service.Ready();
    if (closeAtStart)
        QTimer::singleShot(0, window, [closeWith, status = *closeAtStart] { closeWith(status); });
    else if (!headless)
        form->show();

    if (!options.InputFile.empty())
        WatchReplayEnd(window, chain, headless, closeProgram);
    else
        WatchStuckInput(window, chain, headless, closeWith, messages.Warn);
    if (options.OpenSpectrum && !headless)
        window->Spectrum1Click();
    ScheduleScreenshots(options, *window, closeProgram);

    int status = QApplication::exec();
    service.Stopping();
    // The worker ends before the window and the display it writes to.
    form->Shutdown();
    form->FormClose();
    display.Detach();
    if (const int written = WritePictures(options, settings, *form, chain))
        status = written;
    form.reset();
    return status;
}

}  // namespace app
