#pragma once
#include <functional>

class QObject;

namespace app {

// Runs `onSignal` on the window's thread when SIGINT or SIGTERM arrives (a
// second one while the first is handled is taken as the same request).
void CatchTerminationSignals(QObject* context, std::function<void()> onSignal);

// Runs `onSignal` on the window's thread when SIGUSR1 arrives.
void CatchStatusSignal(QObject* context, std::function<void()> onSignal);

}  // namespace app
