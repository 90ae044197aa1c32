// The NTP shared-memory segment as a time daemon reads it (mode 1: a sample
// counts when count is the same before and after reading it and valid is set).
#include "clocksync/NtpShm.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>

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

// A segment for the policy of units 0 and 1 under a key of its own, made
// as the case says; removed afterwards.
class ShmSegment {
  public:
    ShmSegment(int key, int mode, uid_t owner, uid_t creator) : Key(key) {
        const int existing = shmget(key, 0, 0);
        if (existing >= 0)
            shmctl(existing, IPC_RMID, nullptr);
        if (creator != geteuid()) {
            // Made by another user, who then gives it to root: the creator
            // could still change its mode or remove it.
            const pid_t child = fork();
            if (child == 0) {
                if (setgid(creator) != 0 || setuid(creator) != 0)
                    _exit(1);
                const int id = shmget(key, sizeof(ShmTime), IPC_CREAT | IPC_EXCL | mode);
                shmid_ds info{};
                if (id < 0 || shmctl(id, IPC_STAT, &info) != 0)
                    _exit(1);
                info.shm_perm.uid = owner;
                _exit(shmctl(id, IPC_SET, &info) == 0 ? 0 : 1);
            }
            int status = 0;
            waitpid(child, &status, 0);
            Made = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            return;
        }
        const int id = shmget(key, sizeof(ShmTime), IPC_CREAT | IPC_EXCL | mode);
        shmid_ds info{};
        Made = id >= 0 && shmctl(id, IPC_STAT, &info) == 0;
        if (Made && owner != geteuid()) {
            info.shm_perm.uid = owner;
            Made = shmctl(id, IPC_SET, &info) == 0;
        }
    }
    ~ShmSegment() {
        const int id = shmget(Key, 0, 0);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
    }
    bool Made = false;

  private:
    int Key;
};

// Time daemons take units 0 and 1 for root's: a segment there that another
// user made or may write is refused, and only root makes one. From unit 2
// on, every user may write by the protocol's design.
TEST(NtpShmPolicy, UnitsZeroAndOneOnlyAsRootsOwn) {
    platform::VirtualClock clock{platform::UtcTime{1'760'000'000, 0}};
    const int key = 0x48560000 + getpid() % 0x10000;  // no daemon's key
    const bool root = geteuid() == 0;
    const uid_t me = geteuid();
    const uid_t nobody = 65534;
    enum Who { Root, NotRoot, Anyone };
    struct Case {
        const char* Name;
        Who RunAs;  // what root can make, or what another user sees
        int Unit;
        bool Exists;
        int Mode;
        uid_t Owner;
        uid_t Creator;
        const char* Said;  // empty: used
    };
    const Case cases[] = {
        {"unit 0 made by root", Root, 0, false, 0, 0, 0, ""},
        {"unit 0 made by another user", NotRoot, 0, false, 0, 0, 0,
         "--shm 0: units 0 and 1 are root's"},
        {"root's own 0600", Root, 1, true, 0600, 0, 0, ""},
        {"root's, open to all", Root, 0, true, 0666, 0, 0, "its mode is 0666, not 0600"},
        {"root's, open to its group", Root, 1, true, 0640, 0, 0, "its mode is 0640, not 0600"},
        {"another user's", Root, 0, true, 0600, nobody, 0, "belongs to user 65534, not root"},
        {"made by another user, given to root", Root, 1, true, 0600, 0, nobody,
         "belongs to user 65534, not root"},
        {"a user's own, open to all", NotRoot, 0, true, 0666, me, me, "not root"},
        {"unit 2, another user's, open to all", Root, 2, true, 0666, nobody, nobody, ""},
        {"unit 2 made by anyone", Anyone, 2, false, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.RunAs != Anyone && (c.RunAs == Root) != root)
            continue;
        std::optional<ShmSegment> segment;
        if (c.Exists) {
            segment.emplace(key, c.Mode, c.Owner, c.Creator);
            ASSERT_TRUE(segment->Made);
        }
        try {
            NtpShm shm(c.Unit, clock, key);
            EXPECT_STREQ(c.Said, "") << "used";
            const int id = shmget(key, 0, 0);
            shmid_ds info{};
            ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
            if (!c.Exists) {
                EXPECT_EQ(info.shm_perm.mode & 0777, c.Unit <= 1 ? 0600u : 0666u);
            }
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.Said), std::string::npos) << e.what();
            EXPECT_STRNE(c.Said, "") << e.what();
        }
        if (!c.Exists) {
            const int made = shmget(key, 0, 0);
            EXPECT_EQ(made >= 0, c.Said[0] == 0) << "a refused unit is not made";
            if (made >= 0)
                shmctl(made, IPC_RMID, nullptr);
        }
    }
}

}  // namespace
