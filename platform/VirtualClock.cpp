#include "platform/VirtualClock.h"

namespace platform {

VirtualClock::VirtualClock(UtcTime base, int64_t offsetNs)
    : BaseNs(base.AsNanoseconds()), OffsetNsValue(offsetNs) {}

UtcTime VirtualClock::Now() const {
    std::lock_guard guard(Lock);
    return UtcTime::FromNanoseconds(BaseNs + OffsetNsValue);
}

bool VirtualClock::Set(UtcTime t) {
    std::lock_guard guard(Lock);
    if (!Settable)
        return false;
    const int64_t before = OffsetNsValue;
    OffsetNsValue = t.AsNanoseconds() - BaseNs;
    StepLog.push_back(Step{t, before, OffsetNsValue});
    return true;
}

int64_t VirtualClock::MonotonicCount() const {
    std::lock_guard guard(Lock);
    return BaseNs;
}

void VirtualClock::SetBase(UtcTime base) {
    std::lock_guard guard(Lock);
    BaseNs = base.AsNanoseconds();
}

void VirtualClock::AdvanceBase(int64_t ns) {
    std::lock_guard guard(Lock);
    BaseNs += ns;
}

UtcTime VirtualClock::Base() const {
    std::lock_guard guard(Lock);
    return UtcTime::FromNanoseconds(BaseNs);
}

void VirtualClock::SetOffsetNs(int64_t offsetNs) {
    std::lock_guard guard(Lock);
    OffsetNsValue = offsetNs;
}

int64_t VirtualClock::OffsetNs() const {
    std::lock_guard guard(Lock);
    return OffsetNsValue;
}

void VirtualClock::SetSettable(bool settable) {
    std::lock_guard guard(Lock);
    Settable = settable;
}

std::vector<VirtualClock::Step> VirtualClock::Steps() const {
    std::lock_guard guard(Lock);
    return StepLog;
}

}  // namespace platform
