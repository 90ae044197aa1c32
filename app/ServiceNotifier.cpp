#include "app/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <chrono>

namespace app {

ServiceNotifier::ServiceNotifier(std::function<uint64_t()> iterations)
    : Iterations(std::move(iterations)) {}

ServiceNotifier::~ServiceNotifier() {
    {
        std::lock_guard guard(Lock);
        Stopped = true;
    }
    Stop.notify_all();
    if (Watcher.joinable())
        Watcher.join();
}

void ServiceNotifier::Ready() {
    sd_notify(0, "READY=1");
    uint64_t periodUs = 0;
    if (sd_watchdog_enabled(0, &periodUs) > 0 && periodUs > 0 && !Watcher.joinable())
        Watcher = std::thread([this, periodUs] { Watch(periodUs); });
}

void ServiceNotifier::Stopping() {
    sd_notify(0, "STOPPING=1");
}

void ServiceNotifier::Watch(uint64_t periodUs) {
    const auto every = std::chrono::microseconds(periodUs / 2);
    uint64_t seen = Iterations();
    std::unique_lock lock(Lock);
    while (!Stop.wait_for(lock, every, [this] { return Stopped; })) {
        const uint64_t now = Iterations();
        if (now != seen)
            sd_notify(0, "WATCHDOG=1");
        seen = now;
    }
}

}  // namespace app
