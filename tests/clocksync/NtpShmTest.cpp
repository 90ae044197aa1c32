// The NTP shared-memory segment as a time daemon reads it (mode 1: a sample
// counts when count is the same before and after reading it and valid is set).
#include "clocksync/NtpShm.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "platform/VirtualClock.h"

namespace {

using clocksync::NtpShm;
using clocksync::ShmTime;

// A unit of its own per test process, removed afterwards.
class NtpShmTest : public ::testing::Test {
  protected:
    void TearDown() override {
        const int id = shmget(clocksync::ShmKeyBase + Unit, 0, 0);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
    }
    const int Unit = 100 + getpid() % 100;
};

TEST_F(NtpShmTest, OneSampleAsTheDaemonsReadIt) {
    platform::VirtualClock clock{platform::UtcTime{1'760'000'000, 123'456'789}};
    struct Case {
        double Dt;
        time_t ClockSec;
        unsigned ClockNs;
    };
    const Case cases[] = {
        {2.5, 1'759'999'997, 623'456'789},   // PC ahead: true time behind
        {-0.2, 1'760'000'000, 323'456'789},  // PC behind
        {0.123456789, 1'760'000'000, 0},     // exactly onto the second
        {-0.9, 1'760'000'001, 23'456'789},   // over into the next second
    };
    NtpShm shm(Unit, clock);
    const int id = shmget(clocksync::ShmKeyBase + Unit, 0, 0);
    ASSERT_GE(id, 0);
    shmid_ds info{};
    ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
    EXPECT_EQ(info.shm_perm.mode & 0777, 0666u) << "units from 2 on are open to all";
    auto* segment = static_cast<const ShmTime*>(shmat(id, nullptr, SHM_RDONLY));
    ASSERT_NE(segment, reinterpret_cast<void*>(-1));
    int count = segment->Count;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Dt);
        shm.SendOffset(c.Dt);
        EXPECT_EQ(segment->Mode, 1);
        EXPECT_EQ(segment->Valid, 1);
        EXPECT_EQ(segment->Count, count + 2);
        count = segment->Count;
        EXPECT_EQ(segment->ReceiveTimeStampSec, 1'760'000'000);
        EXPECT_EQ(segment->ReceiveTimeStampUSec, 123'456);
        EXPECT_EQ(segment->ReceiveTimeStampNSec, 123'456'789u);
        EXPECT_EQ(segment->ClockTimeStampSec, c.ClockSec);
        EXPECT_EQ(segment->ClockTimeStampNSec, c.ClockNs);
        EXPECT_EQ(unsigned(segment->ClockTimeStampUSec), c.ClockNs / 1000);
        EXPECT_EQ(segment->Leap, 0);
    }
    shmdt(segment);
}

}  // namespace
