#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/SystemClock.h"

namespace platform {

// A clock for tests and replays: Now() = time base + offset.
// The time base is what a test or the replay driver says the true time is
// (for a replay: the start plus the audio read so far); the offset is how far
// the simulated PC clock runs ahead of it (positive: PC clock ahead).
// Set() never touches the machine: it moves the offset so that Now() reads
// the time set, and records the step for tests to inspect.
// The monotonic counter is the time base in nanoseconds: it moves with the
// replay and never with Set().
class VirtualClock final : public SystemClock {
  public:
    explicit VirtualClock(UtcTime base = {}, int64_t offsetNs = 0);

    UtcTime Now() const override;
    bool Set(UtcTime t) override;
    int64_t MonotonicCount() const override;
    int64_t MonotonicFrequency() const override { return 1'000'000'000; }

    void SetBase(UtcTime base);
    void AdvanceBase(int64_t ns);
    UtcTime Base() const;

    void SetOffsetNs(int64_t offsetNs);
    int64_t OffsetNs() const;

    // When false, Set() fails as a real clock without the right to set it would.
    void SetSettable(bool settable);

    // Every successful Set(): the offset before and after it.
    struct Step {
        UtcTime SetTo;
        int64_t OffsetBeforeNs;
        int64_t OffsetAfterNs;
    };
    std::vector<Step> Steps() const;

  private:
    mutable std::mutex Lock;
    int64_t BaseNs;
    int64_t OffsetNsValue;
    bool Settable = true;
    std::vector<Step> StepLog;
};

}  // namespace platform
