#include "app/Signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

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

void Post(const SignalPipe& pipe) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(pipe.Write, &byte, 1);
    errno = saved;
}

void OnTermination(int) {
    Post(Termination);
}

void OnStatus(int) {
    Post(Status);
}

// Only a broken standard output ends the program; a peer of some other pipe
// or socket going away is that writer's business.
void OnBrokenPipe(int) {
    const int saved = errno;
    pollfd out{STDOUT_FILENO, 0, 0};
    if (poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)))
        Post(Termination);
    errno = saved;
}

bool MakePipe(SignalPipe& pipe) {
    if (pipe.Read >= 0)
        return true;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    pipe.Read = ends[0];
    pipe.Write = ends[1];
    return true;
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

void Notify(const SignalPipe& pipe, QObject* context, std::function<void()> onSignal) {
    if (pipe.Read < 0)
        return;
    auto* notifier = new QSocketNotifier(pipe.Read, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [fd = pipe.Read, callback = std::move(onSignal)] {
                         char buffer[16];
                         while (read(fd, buffer, sizeof buffer) > 0) {
                         }
                         callback();
                     });
}

}  // namespace

void InstallSignalHandlers() {
    if (Termination.Read >= 0)
        return;
    if (!MakePipe(Termination) || !MakePipe(Status))
        return;
    Handle(SIGINT, OnTermination);
    Handle(SIGTERM, OnTermination);
    Handle(SIGUSR1, OnStatus);
    Handle(SIGPIPE, OnBrokenPipe);
    // A parent may have started us with them blocked.
    sigset_t ours;
    sigemptyset(&ours);
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1, SIGPIPE})
        sigaddset(&ours, signal);
    pthread_sigmask(SIG_UNBLOCK, &ours, nullptr);
}

void CatchTerminationSignals(QObject* context, std::function<void()> onSignal) {
    InstallSignalHandlers();
    Notify(Termination, context, std::move(onSignal));
}

void CatchStatusSignal(QObject* context, std::function<void()> onSignal) {
    InstallSignalHandlers();
    Notify(Status, context, std::move(onSignal));
}

}  // namespace app
