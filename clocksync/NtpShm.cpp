#include "clocksync/NtpShm.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace clocksync {

NtpShm::NtpShm(int unit, const platform::SystemClock& systemClock) : Clock(systemClock) {
    const int mode = unit <= 1 ? 0600 : 0666;
    const int id = shmget(ShmKeyBase + unit, sizeof(ShmTime), IPC_CREAT | mode);
    void* address = id < 0 ? reinterpret_cast<void*>(-1) : shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1))
        throw std::runtime_error("--shm " + std::to_string(unit) +
                                 ": cannot attach the NTP shared memory: " + std::strerror(errno));
    Segment = static_cast<ShmTime*>(address);
}

NtpShm::~NtpShm() {
    // The segment belongs to the time daemon: only let go of it.
    shmdt(Segment);
}

void NtpShm::SendOffset(double dtSeconds) {
    if (!std::isfinite(dtSeconds) || std::fabs(dtSeconds) > 1e9)
        return;
    const platform::UtcTime received = Clock.Now();
    const int64_t offsetNs = std::llround(dtSeconds * 1e9);
    int64_t clockNs = received.Nanoseconds - offsetNs % 1'000'000'000;
    int64_t clockSec = received.Seconds - offsetNs / 1'000'000'000;
    if (clockNs < 0) {
        clockNs += 1'000'000'000;
        --clockSec;
    } else if (clockNs >= 1'000'000'000) {
        clockNs -= 1'000'000'000;
        ++clockSec;
    }
    ShmTime& s = *Segment;
    s.Valid = 0;
    s.Mode = 1;
    s.Count = s.Count + 1;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    s.ClockTimeStampSec = static_cast<time_t>(clockSec);
    s.ClockTimeStampUSec = static_cast<int>(clockNs / 1000);
    s.ClockTimeStampNSec = static_cast<unsigned>(clockNs);
    s.ReceiveTimeStampSec = static_cast<time_t>(received.Seconds);
    s.ReceiveTimeStampUSec = received.Nanoseconds / 1000;
    s.ReceiveTimeStampNSec = static_cast<unsigned>(received.Nanoseconds);
    s.Leap = 0;         // no leap second announced
    s.Precision = -10;  // about a millisecond
    s.Nsamples = 0;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    s.Count = s.Count + 1;
    s.Valid = 1;
}

}  // namespace clocksync
