#include "clocksync/NtpShm.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace clocksync {

namespace {

// Why a segment of units 0 and 1 cannot be trusted to be root's; empty when
// it can.
std::string NotRoots(const shmid_ds& info) {
    if (info.shm_perm.uid != 0 || info.shm_perm.cuid != 0)
        return "it belongs to user " +
               std::to_string(info.shm_perm.uid != 0 ? info.shm_perm.uid : info.shm_perm.cuid) +
               ", not root";
    if ((info.shm_perm.mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", info.shm_perm.mode & 0777);
        return std::string("its mode is ") + mode + ", not 0600";
    }
    return {};
}

}  // namespace

NtpShm::NtpShm(int unit, const platform::SystemClock& systemClock, int key) : Clock(systemClock) {
    const std::string name = "--shm " + std::to_string(unit);
    const bool rootsOnly = unit <= 1;
    if (key < 0)
        key = ShmKeyBase + unit;
    int id = shmget(key, sizeof(ShmTime), 0);
    if (id < 0 && errno == ENOENT) {
        // Made by root, or by the daemon: never left to another user to own.
        if (rootsOnly && geteuid() != 0)
            throw std::runtime_error(name +
                                     ": units 0 and 1 are root's; the time daemon makes "
                                     "the segment, or use a unit from 2 on");
        id = shmget(key, sizeof(ShmTime), IPC_CREAT | IPC_EXCL | (rootsOnly ? 0600 : 0666));
        if (id < 0 && errno == EEXIST)
            id = shmget(key, sizeof(ShmTime), 0);
    }
    if (id < 0)
        throw std::runtime_error(name +
                                 ": cannot attach the NTP shared memory: " + std::strerror(errno));
    if (rootsOnly) {
        shmid_ds info{};
        if (shmctl(id, IPC_STAT, &info) != 0)
            throw std::runtime_error(
                name + ": cannot attach the NTP shared memory: " + std::strerror(errno));
        const std::string problem = NotRoots(info);
        if (!problem.empty())
            throw std::runtime_error(name +
                                     ": the NTP shared memory segment is refused: " + problem);
    }
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1))
        throw std::runtime_error(name +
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
