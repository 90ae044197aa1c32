#pragma once
#include "platform/SystemClock.h"

namespace platform {

// CLOCK_REALTIME for the time, CLOCK_MONOTONIC (nanoseconds) for the counter.
// Set() needs CAP_SYS_TIME; without it the kernel refuses and Set() is false.
class LinuxClock final : public SystemClock {
  public:
    UtcTime Now() const override;
    bool Set(UtcTime t) override;
    int64_t MonotonicCount() const override;
    int64_t MonotonicFrequency() const override { return 1'000'000'000; }
};

}  // namespace platform
