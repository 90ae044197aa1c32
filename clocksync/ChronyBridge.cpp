#include "clocksync/ChronyBridge.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace clocksync {

namespace {
constexpr int64_t ReportIntervalNs = 60'000'000'000;
}

SockSample MakeSockSample(platform::UtcTime measuredAt, double trueMinusSystem) {
    SockSample sample{};
    sample.Seconds = measuredAt.Seconds;
    sample.Microseconds = measuredAt.Nanoseconds / 1000;
    sample.Offset = trueMinusSystem;
    sample.Pulse = 0;
    sample.Leap = 0;
    sample.Pad = 0;
    sample.Magic = SockMagic;
    return sample;
}

ChronyBridge::ChronyBridge(std::string socketPath, const platform::SystemClock& systemClock,
                           std::FILE* report)
    : SocketPath(std::move(socketPath)), Clock(systemClock), Report(report) {
    Socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

ChronyBridge::~ChronyBridge() {
    if (Socket >= 0)
        close(Socket);
    // What the once-a-minute report has not said yet would be lost otherwise.
    if (Report && FailedSinceReport > 0) {
        std::fprintf(Report,
                     "horavex: %llu sample(s) not delivered to chronyd at %s since the last "
                     "report: %s\n",
                     static_cast<unsigned long long>(FailedSinceReport), SocketPath.c_str(),
                     std::strerror(LastError));
        std::fflush(Report);
    }
}

void ChronyBridge::SendOffset(double dtSeconds) {
    if (!std::isfinite(dtSeconds))
        return;
    const SockSample sample = MakeSockSample(Clock.Now(), -dtSeconds);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (Socket < 0 || SocketPath.size() >= sizeof address.sun_path) {
        NoteFailure(Socket < 0 ? EBADF : ENAMETOOLONG);
        return;
    }
    std::memcpy(address.sun_path, SocketPath.c_str(), SocketPath.size() + 1);
    // Not connected: chronyd may start, stop or restart while we run.
    const ssize_t n = sendto(Socket, &sample, sizeof sample, MSG_DONTWAIT | MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (n == static_cast<ssize_t>(sizeof sample)) {
        std::lock_guard guard(Lock);
        ++SentCount;
        return;
    }
    NoteFailure(n < 0 ? errno : EMSGSIZE);
}

void ChronyBridge::NoteFailure(int error) {
    std::lock_guard guard(Lock);
    ++FailedCount;
    ++FailedSinceReport;
    LastError = error;
    const int64_t now = Clock.MonotonicNanoseconds();
    if (LastReportMonotonicNs != INT64_MIN && now - LastReportMonotonicNs < ReportIntervalNs)
        return;
    if (Report) {
        std::fprintf(Report, "horavex: %llu sample(s) not delivered to chronyd at %s: %s\n",
                     static_cast<unsigned long long>(FailedSinceReport), SocketPath.c_str(),
                     std::strerror(LastError));
        std::fflush(Report);
    }
    FailedSinceReport = 0;
    LastReportMonotonicNs = now;
}

uint64_t ChronyBridge::Sent() const {
    std::lock_guard guard(Lock);
    return SentCount;
}

uint64_t ChronyBridge::Failed() const {
    std::lock_guard guard(Lock);
    return FailedCount;
}

}  // namespace clocksync
