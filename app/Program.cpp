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
    const decode::TelegramDecoder& telegrams = chain.Decoder().Telegrams();
    const unsigned long long accepted = telegrams.Accepted.load();
    const unsigned long long soft = telegrams.AcceptedSoft.load();
    std::string line = platform::FormatC(
        "%s STATUS station=%s level=%s SNR=%s %s dT=%.3fs decoded=%llu rejected=%llu",
        FormatUtcStamp(clock.Now()).c_str(), qPrintable(form.Panel1->text()),
        qPrintable(form.Label5->text()), qPrintable(form.Label4->text()),
        qPrintable(form.Label3->text()), telegrams.LastDt.load(), accepted,
        static_cast<unsigned long long>(telegrams.Rejected.load()));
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

}  // namespace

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
    // The hidden window needs no display server.
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!headless)
        qInstallMessageHandler(StartMessages);
    else
        qInstallMessageHandler(HeadlessMessages);

    QApplication application(argc, argv);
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

    // The input first: a recording that cannot be used ends the program
    // before anything is written.
    std::unique_ptr<platform::SystemClock> clock;
    std::unique_ptr<AudioInput> input;
    try {
        if (options.InputFile.empty()) {
            clock = std::make_unique<platform::LinuxClock>();
            input = OpenSoundCard();
        } else {
            auto virtualClock = std::make_unique<platform::VirtualClock>();
            input = OpenRecording(options, *virtualClock);
            clock = std::move(virtualClock);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "horavex: %s\n", e.what());
        return 2;
    }

    config::Settings settings(options.ConfigFile.empty()
                                  ? std::filesystem::path{}
                                  : std::filesystem::path(options.ConfigFile));
    settings.WeakDecoderOverride = options.WeakDecoder;
    settings.OtherFiles = {{"--input", options.InputFile}, {"--spectrum", options.SpectrumPicture}};
    QtDisplay display(clock.get(), headless ? stdout : nullptr);

    audio::Notifier notify;
    std::function<void(const std::string&)> warn;
    if (headless) {
        notify = [](const std::string& text, const std::string&) {
            std::fprintf(stderr, "horavex: %s\n", text.c_str());
        };
        warn = [](const std::string& text) { std::fprintf(stderr, "horavex: %s\n", text.c_str()); };
    } else {
        notify = [](const std::string& text, const std::string& caption) {
            QMessageBox::warning(nullptr, QString::fromStdString(caption),
                                 QString::fromStdString(text));
        };
        warn = [](const std::string& text) {
            QMessageBox::warning(nullptr, "Horavex", QString::fromStdString(text));
        };
    }

    // A recording needs no realtime priority, and must not starve the window.
    CorrectionLines correctionLines(settings, *clock);
    // chronyd disciplines the machine's clock, so its samples carry that
    // clock's time, whatever clock the program measures against. The bridge
    // outlives the worker that calls it.
    platform::LinuxClock machineClock;
    std::unique_ptr<clocksync::ChronyBridge> chrony;
    if (!options.ChronySocket.empty())
        chrony = std::make_unique<clocksync::ChronyBridge>(options.ChronySocket, machineClock);
    std::unique_ptr<clocksync::NtpShm> shm;
    try {
        if (options.ShmUnit)
            shm = std::make_unique<clocksync::NtpShm>(*options.ShmUnit, machineClock);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "horavex: %s\n", e.what());
        return 2;
    }
    clocksync::OffsetListeners timeDaemons;
    timeDaemons.Add(chrony.get());
    timeDaemons.Add(shm.get());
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
        settings, display, *clock, correctionLines, input->Driver, notify,
        options.InputFile.empty(), healing, SayOnStderr,
        options.InputFile.empty() ? history::Span::LastDay : history::Span::WholeRun);
    chain.Decoder().SetOffsetListener(timeDaemons.Empty() ? nullptr : &timeDaemons);
    ServiceNotifier service([&chain] { return chain.Worker().Iterations.load(); });
    if (!options.InputFile.empty() && !options.Realtime)
        chain.ReplayAtFullSpeed();

    FormContext context;
    context.Settings = &settings;
    context.Clock = clock.get();
    context.Receiver = &chain;
    context.Replay = !options.InputFile.empty();
    context.Display = &display;
    // The virtual clock of a full-speed replay moves only with the audio read,
    // so waiting for its next whole second would wait for nothing.
    if (options.InputFile.empty() || options.Realtime)
        context.Sleep = platform::SleepMilliseconds;
    context.Warn = warn;
    context.Note = SayOnStderr;
    auto form = std::make_unique<TForm1>(context);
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
        PrintStatus(*window, chain, *clock, settings);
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

    if (!options.InputFile.empty()) {
        // The end of a replay closes a headless run; the window says so.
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
    if (options.InputFile.empty()) {
        auto* watch = new QTimer(window);
        QObject::connect(
            watch, &QTimer::timeout, window, [&chain, watch, headless, closeWith, warn] {
                if (!chain.InputStuck())
                    return;
                watch->stop();
                if (headless) {
                    SayOnStderr("exiting with status 1, for the service to be started anew");
                    closeWith(1);
                } else {
                    warn(
                        "The sound library is stuck in a closed sound input. Please restart "
                        "Horavex.");
                }
            });
        watch->start(1000);
    }
    if (options.OpenSpectrum && !headless)
        window->Spectrum1Click();
    if (!options.Screenshot.empty()) {
        // Without scenes named: the menu, and the spectrum view when it is open.
        QStringList scenes =
            QString::fromStdString(options.ScreenshotScenes).split(',', Qt::SkipEmptyParts);
        if (options.ScreenshotScenes.empty()) {
            if (options.OpenSpectrum)
                scenes << "spectrum";
            scenes << "menu";
        }
        QTimer::singleShot(
            static_cast<int>(options.ScreenshotAfter * 1000), window,
            [window, file = QString::fromStdString(options.Screenshot), scenes, closeProgram] {
                TakeScreenshots(*window, file, scenes, closeProgram);
            });
    }

    int status = QApplication::exec();
    service.Stopping();
    // The worker ends before the window and the display it writes to.
    form->Shutdown();
    form->FormClose();
    display.Detach();
    if (!options.SpectrumPicture.empty()) {
        RecordingSpectrum what;
        what.Recording = options.InputFile;
        what.Start = options.Start;
        what.LeftChannel = settings.USE_LEFT_CHANNEL.load();
        what.Station = &form->SelectedStation();
        what.TwoFilters = settings.DEMOD_USE_2_FILTERS.load() &&
                          what.Station->ReceiveMode() == decode::ReceiveMode::Telegrams;
        if (chain.DfHistoryIndex() > 0)
            what.DfHz = chain.DfMean();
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
    form.reset();
    return status;
}

}  // namespace app
