#pragma once
// The program's only way to read or set the time.
//
// Units and signs, once for every caller:
//   UtcTime        seconds and nanoseconds since 1970-01-01 00:00 UTC (POSIX time,
//                  no leap seconds); Nanoseconds is always 0..999 999 999.
//   Set(t)         makes Now() read t from this moment on; false when the system
//                  refused (no CAP_SYS_TIME, for a real clock).
//   Monotonic*()   a counter that never jumps, not even when the clock is set;
//                  MonotonicFrequency() counts per second.
#include <cstdint>

namespace platform {

struct UtcTime {
    int64_t Seconds = 0;
    int32_t Nanoseconds = 0;

    double AsDouble() const { return static_cast<double>(Seconds) + Nanoseconds * 1e-9; }
    int64_t AsNanoseconds() const { return Seconds * 1'000'000'000 + Nanoseconds; }
    static UtcTime FromNanoseconds(int64_t ns);
    friend bool operator==(const UtcTime&, const UtcTime&) = default;
};

class SystemClock {
  public:
    virtual ~SystemClock() = default;
    virtual UtcTime Now() const = 0;
    virtual bool Set(UtcTime t) = 0;
    virtual int64_t MonotonicCount() const = 0;
    virtual int64_t MonotonicFrequency() const = 0;

    // The monotonic counter in nanoseconds, for code that compares it with
    // capture times of audio buffers.
    int64_t MonotonicNanoseconds() const;
};

}  // namespace platform
