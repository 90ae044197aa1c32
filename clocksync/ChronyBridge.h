#pragma once
// Hands every measured clock offset to chronyd as a reference-clock sample,
// through the Unix datagram socket that chronyd binds for `refclock SOCK PATH`.
//
// Sign: the sample's offset is true time minus system time, in seconds, so a
// PC clock that is ahead (dT > 0) gives a negative offset.
// Sending never blocks the worker: the socket is non-blocking and a sample
// that cannot be delivered is dropped and counted; the count is reported on
// stderr at most once a minute, and what is left unreported at the end.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "clocksync/OffsetListener.h"
#include "platform/SystemClock.h"

namespace clocksync {

// chronyd's wire format (refclock_sock.c): 40 bytes on x86-64.
struct SockSample {
    int64_t Seconds;  // struct timeval: system time of the measurement
    int64_t Microseconds;
    double Offset;  // true minus system time, seconds
    int32_t Pulse;  // 0: a full time sample
    int32_t Leap;   // 0: no leap second
    int32_t Pad;
    int32_t Magic;  // SockMagic
};
static_assert(sizeof(SockSample) == 40);
constexpr int32_t SockMagic = 0x534f434b;

SockSample MakeSockSample(platform::UtcTime measuredAt, double trueMinusSystem);

class ChronyBridge final : public OffsetListener {
  public:
    // `systemClock` stamps the samples: it must be the clock chronyd
    // disciplines (the machine's own), whatever clock the program measures.
    // `report` receives the once-a-minute failure lines (stderr by default).
    ChronyBridge(std::string socketPath, const platform::SystemClock& systemClock,
                 std::FILE* report = stderr);
    ~ChronyBridge();
    ChronyBridge(const ChronyBridge&) = delete;
    ChronyBridge& operator=(const ChronyBridge&) = delete;

    // One sample: the PC clock was `dtSeconds` ahead of the true time just now.
    void SendOffset(double dtSeconds);

    // Telegrams hand over their offset as smoothed; markers their whole seconds.
    void TelegramOffset(const Measurement& m) override { SendOffset(m.Dt); }
    void MarkerOffset(int seconds) override { SendOffset(seconds); }

    uint64_t Sent() const;
    uint64_t Failed() const;

  private:
    void NoteFailure(int error);

    std::string SocketPath;
    const platform::SystemClock& Clock;
    std::FILE* Report;
    int Socket = -1;
    mutable std::mutex Lock;
    uint64_t SentCount = 0;
    uint64_t FailedCount = 0;
    uint64_t FailedSinceReport = 0;
    int64_t LastReportMonotonicNs = INT64_MIN;
    int LastError = 0;
};

}  // namespace clocksync
