#include "platform/LinuxClock.h"

#include <ctime>

namespace platform {

UtcTime LinuxClock::Now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return UtcTime{ts.tv_sec, static_cast<int32_t>(ts.tv_nsec)};
}

bool LinuxClock::Set(UtcTime t) {
    const timespec ts{static_cast<time_t>(t.Seconds), t.Nanoseconds};
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

int64_t LinuxClock::MonotonicCount() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace platform
