#include "platform/SystemClock.h"

namespace platform {

UtcTime UtcTime::FromNanoseconds(int64_t ns) {
    int64_t seconds = ns / 1'000'000'000;
    int64_t rest = ns % 1'000'000'000;
    if (rest < 0) {
        rest += 1'000'000'000;
        --seconds;
    }
    return UtcTime{seconds, static_cast<int32_t>(rest)};
}

int64_t SystemClock::MonotonicNanoseconds() const {
    const int64_t count = MonotonicCount();
    const int64_t frequency = MonotonicFrequency();
    if (frequency == 1'000'000'000)
        return count;
    const long double seconds = static_cast<long double>(count) / frequency;
    return static_cast<int64_t>(seconds * 1e9L);
}

}  // namespace platform
