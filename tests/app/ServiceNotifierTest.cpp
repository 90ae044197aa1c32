// systemd's notifications, with a datagram socket standing in for the one
// systemd binds: READY=1 and STOPPING=1 when told, WATCHDOG=1 only while the
// loop goes round.
#include "app/ServiceNotifier.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace app::test {
namespace {

class FakeSystemd {
  public:
    FakeSystemd() {
        char pattern[] = "/tmp/horavex-notify-XXXXXX";
        Dir = mkdtemp(pattern);
        Path = (Dir / "notify").string();
        Fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, Path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        setenv("NOTIFY_SOCKET", Path.c_str(), 1);
        setenv("WATCHDOG_USEC", "40000", 1);  // a ping every 20 ms
        unsetenv("WATCHDOG_PID");
    }
    ~FakeSystemd() {
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        close(Fd);
        std::filesystem::remove_all(Dir);
    }
    // The next message within `ms`; empty when none came.
    std::string Next(int ms) {
        pollfd p{Fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return {};
        char buffer[256];
        const ssize_t n = recv(Fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }

  private:
    std::filesystem::path Dir;
    std::string Path;
    int Fd = -1;
};

TEST(ServiceNotifier, WatchdogPingsOnlyWhileTheLoopGoesRound) {
    FakeSystemd systemd;
    std::atomic<uint64_t> iterations{0};
    std::atomic<bool> looping{true};
    ServiceNotifier notifier([&] { return looping ? ++iterations : iterations.load(); });
    notifier.Ready();
    EXPECT_EQ(systemd.Next(5000), "READY=1");
    EXPECT_EQ(systemd.Next(5000), "WATCHDOG=1");
    EXPECT_EQ(systemd.Next(5000), "WATCHDOG=1");

    looping = false;  // the loop hangs
    // At most the one ping already under way; then silence for 25 periods.
    std::string after = systemd.Next(500);
    if (after == "WATCHDOG=1")
        after = systemd.Next(500);
    EXPECT_EQ(after, "");

    looping = true;
    EXPECT_EQ(systemd.Next(5000), "WATCHDOG=1");
    notifier.Stopping();
    std::string message = systemd.Next(5000);
    while (message == "WATCHDOG=1")
        message = systemd.Next(5000);
    EXPECT_EQ(message, "STOPPING=1");
}

}  // namespace
}  // namespace app::test
