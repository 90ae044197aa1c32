#include "app/Signals.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>
#include <initializer_list>

namespace app {

namespace {

// One pipe per purpose: the handler only writes a byte (async-signal-safe),
// the window's thread reads it and runs the callback.
struct SignalPipe {
    int Read = -1;
    int Write = -1;
};
SignalPipe Termination;
SignalPipe Status;

void OnTermination(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(Termination.Write, &byte, 1);
}

void OnStatus(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(Status.Write, &byte, 1);
}

void Catch(SignalPipe& pipe, void (*handler)(int), std::initializer_list<int> signals,
           QObject* context, std::function<void()> onSignal) {
    if (pipe.Read < 0) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        pipe.Read = ends[0];
        pipe.Write = ends[1];
    }
    auto* notifier = new QSocketNotifier(pipe.Read, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [fd = pipe.Read, callback = std::move(onSignal)] {
                         char buffer[16];
                         while (read(fd, buffer, sizeof buffer) > 0) {
                         }
                         callback();
                     });
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : signals)
        sigaction(signal, &action, nullptr);
}

}  // namespace

void CatchTerminationSignals(QObject* context, std::function<void()> onSignal) {
    Catch(Termination, OnTermination, {SIGINT, SIGTERM}, context, std::move(onSignal));
}

void CatchStatusSignal(QObject* context, std::function<void()> onSignal) {
    Catch(Status, OnStatus, {SIGUSR1}, context, std::move(onSignal));
}

}  // namespace app
