#include "app/Signals.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>

namespace horavex {

namespace {

int SignalPipe[2] = {-1, -1};

// Only async-signal-safe work here: a byte down the pipe.
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(SignalPipe[1], &byte, 1);
}

}  // namespace

void CatchTerminationSignals(QObject* context, std::function<void()> onSignal) {
    if (SignalPipe[0] < 0) {
        if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
    }
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [callback = std::move(onSignal)] {
                         char buffer[16];
                         while (read(SignalPipe[0], buffer, sizeof buffer) > 0) {
                         }
                         callback();
                     });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace horavex
