#pragma once
// Tells systemd how the service is doing, through sd_notify: READY=1 once
// start-up is done, STOPPING=1 when closing, and, when the unit asks for a
// watchdog (WatchdogSec=), WATCHDOG=1 every half period for as long as the
// receiving loop goes round. A loop that hangs stops the pings, and systemd
// restarts the service. Outside systemd (no NOTIFY_SOCKET) it does nothing.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace app {

class ServiceNotifier {
  public:
    // `iterations`: a count the receiving loop moves on every turn.
    explicit ServiceNotifier(std::function<uint64_t()> iterations);
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    // Start-up is done; the watchdog starts.
    void Ready();
    void Stopping();

  private:
    void Watch(uint64_t periodUs);

    std::function<uint64_t()> Iterations;
    std::mutex Lock;
    std::condition_variable Stop;
    bool Stopped = false;
    std::thread Watcher;
};

}  // namespace app
