#pragma once
// Hands every measured clock offset to ntpd (type 28 driver), NTPsec or
// chronyd (`refclock SHM UNIT`) through the NTP shared-memory segment of a
// unit: System V key 0x4e545030 + unit, the daemons' struct shmTime, written
// in mode 1 (count moved on before and after the fields, valid set last), so
// that a reader sees a whole sample or none. Units 0 and 1 are made for root
// alone (0600), 2 and above for every user (0666), as the daemons expect.
// Daemons trust units 0 and 1 as root's: an existing segment there that
// root did not make, or that others may read or write, is refused, and
// only root makes one.
//
// Sign: the sample's clock time is the true time of the moment the system
// clock read its receive time, so a PC clock that is ahead (dT > 0) gives a
// clock time behind the receive time.
#include <cstdint>
#include <ctime>
#include <string>

#include "clocksync/OffsetListener.h"
#include "platform/SystemClock.h"

namespace clocksync {

// ntpd's layout (refclock_shm.c).
struct ShmTime {
    int Mode;
    volatile int Count;
    time_t ClockTimeStampSec;
    int ClockTimeStampUSec;
    time_t ReceiveTimeStampSec;
    int ReceiveTimeStampUSec;
    int Leap;
    int Precision;
    int Nsamples;
    volatile int Valid;
    unsigned ClockTimeStampNSec;
    unsigned ReceiveTimeStampNSec;
    int Dummy[8];
};
static_assert(sizeof(ShmTime) == 96);

constexpr int ShmKeyBase = 0x4e545030;

class NtpShm final : public OffsetListener {
  public:
    // Attaches the unit's segment, making it when missing. Throws
    // std::runtime_error with one line for the user when it cannot, or must
    // not. `key`: the segment's System V key, ShmKeyBase + unit unless a test
    // keeps away from the daemons' own.
    NtpShm(int unit, const platform::SystemClock& systemClock, int key = -1);
    ~NtpShm() override;
    NtpShm(const NtpShm&) = delete;
    NtpShm& operator=(const NtpShm&) = delete;

    // One sample: the PC clock was `dtSeconds` ahead of the true time just now.
    void SendOffset(double dtSeconds);

    void TelegramOffset(const Measurement& m) override { SendOffset(m.Dt); }
    void MarkerOffset(int seconds) override { SendOffset(seconds); }

  private:
    const platform::SystemClock& Clock;
    ShmTime* Segment = nullptr;
};

}  // namespace clocksync
