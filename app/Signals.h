#pragma once
#include <functional>

class QObject;

namespace app {

// Puts the handlers of SIGINT, SIGTERM, SIGUSR1 and SIGPIPE in place and lets
// those signals through: the first thing the program does, so that a signal
// that comes early waits for the window instead of ending the process. A
// SIGPIPE counts as SIGTERM when standard output has lost its reader (a
// headless run piped into `head`), and is ignored otherwise.
void InstallSignalHandlers();

// Runs `onSignal` on the window's thread when SIGINT or SIGTERM arrives (a
// second one while the first is handled is taken as the same request).
void CatchTerminationSignals(QObject* context, std::function<void()> onSignal);

// Runs `onSignal` on the window's thread when SIGUSR1 arrives.
void CatchStatusSignal(QObject* context, std::function<void()> onSignal);

}  // namespace app
