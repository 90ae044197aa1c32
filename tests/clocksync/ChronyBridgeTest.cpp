#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "clocksync/ChronyBridge.h"
#include "platform/VirtualClock.h"

namespace fs = std::filesystem;
using clocksync::ChronyBridge;
using platform::UtcTime;
using platform::VirtualClock;

namespace {

// A datagram socket bound where chronyd would bind its refclock socket.
class FakeChronyd {
  public:
    explicit FakeChronyd(const fs::path& path, int receiveBuffer = 0) {
        Fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        if (receiveBuffer > 0)
            setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
    }
    ~FakeChronyd() { close(Fd); }
    ssize_t Receive(unsigned char* buffer, size_t size) { return recv(Fd, buffer, size, 0); }

  private:
    int Fd;
};

class ChronyBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/horavex-chrony-XXXXXX";
        Dir = mkdtemp(pattern);
        SocketPath = Dir / "refclock.sock";
    }
    void TearDown() override { fs::remove_all(Dir); }

    fs::path Dir;
    fs::path SocketPath;
    VirtualClock Clock{UtcTime{1'760'000'000, 123'456'789}};
};

template <typename T>
T At(const unsigned char* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

}  // namespace

TEST_F(ChronyBridgeTest, SendsOneSampleInChronydsLayout) {
    FakeChronyd chronyd(SocketPath);
    ChronyBridge bridge(SocketPath, Clock, nullptr);

    bridge.SendOffset(2.5);  // PC clock 2.5 s ahead: true minus system is -2.5 s

    unsigned char bytes[64];
    ASSERT_EQ(chronyd.Receive(bytes, sizeof bytes), 40);
    EXPECT_EQ(At<int64_t>(bytes, 0), 1'760'000'000);         // tv_sec
    EXPECT_EQ(At<int64_t>(bytes, 8), 123'456);               // tv_usec
    EXPECT_EQ(At<double>(bytes, 16), -2.5);                  // offset
    EXPECT_EQ(At<int32_t>(bytes, 24), 0);                    // pulse
    EXPECT_EQ(At<int32_t>(bytes, 28), 0);                    // leap
    EXPECT_EQ(At<int32_t>(bytes, 32), 0);                    // padding
    const unsigned char magic[] = {0x4b, 0x43, 0x4f, 0x53};  // 0x534f434b, little endian
    EXPECT_EQ(std::memcmp(bytes + 36, magic, 4), 0);
    EXPECT_EQ(bridge.Sent(), 1u);
    EXPECT_EQ(bridge.Failed(), 0u);
}

TEST_F(ChronyBridgeTest, AbsentSocketIsCountedAndReportedOncePerMinute) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* report = open_memstream(&text, &size);
    {
        ChronyBridge bridge(SocketPath, Clock, report);
        for (int i = 0; i < 6; ++i) {  // one sample every 10 s for a minute
            bridge.SendOffset(0.001);
            Clock.AdvanceBase(10'000'000'000);
        }
        bridge.SendOffset(0.001);  // 60 s after the first report
        EXPECT_EQ(bridge.Failed(), 7u);
        EXPECT_EQ(bridge.Sent(), 0u);
    }
    std::fclose(report);
    const std::string lines(text, size);
    std::free(text);
    EXPECT_EQ(lines, "horavex: 1 sample(s) not delivered to chronyd at " + SocketPath.string() +
                         ": No such file or directory\n"
                         "horavex: 6 sample(s) not delivered to chronyd at " +
                         SocketPath.string() + ": No such file or directory\n");
}

TEST_F(ChronyBridgeTest, FailuresAfterTheLastReportAreSaidAtTheEnd) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* report = open_memstream(&text, &size);
    {
        ChronyBridge bridge(SocketPath, Clock, report);
        for (int i = 0; i < 3; ++i) {
            bridge.SendOffset(0.001);
            Clock.AdvanceBase(10'000'000'000);
        }
    }
    std::fclose(report);
    const std::string lines(text, size);
    std::free(text);
    EXPECT_EQ(lines, "horavex: 1 sample(s) not delivered to chronyd at " + SocketPath.string() +
                         ": No such file or directory\n"
                         "horavex: 2 sample(s) not delivered to chronyd at " +
                         SocketPath.string() +
                         " since the last report: No such file or directory\n");
}

TEST_F(ChronyBridgeTest, AFullSocketNeverBlocksTheSender) {
    FakeChronyd chronyd(SocketPath, 1);  // the smallest receive buffer the kernel allows
    ChronyBridge bridge(SocketPath, Clock, nullptr);
    for (int i = 0; i < 10'000 && bridge.Failed() == 0; ++i)
        bridge.SendOffset(0.0);
    EXPECT_GT(bridge.Sent(), 0u);
    EXPECT_GT(bridge.Failed(), 0u) << "a blocking send would have hung here instead";
}
