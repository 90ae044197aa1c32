// The systemd unit's sandbox: rated as systemd rates it, and the program
// still hears a sound server, feeds chronyd and tells systemd it is ready
// under the unit's own system call filter (loaded here as systemd loads it,
// through libseccomp), with the clock calls the capability needs allowed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Programs.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SoundServer.h"

#ifdef HORAVEX_BIN

namespace {

using namespace std::chrono_literals;

bool Have(const char* program) {
    return !test::FindProgram(program).empty();
}

std::string UnitText() {
    std::ifstream in(std::string(HORAVEX_SOURCE_DIR) + "/packaging/horavex.service");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every value of `key` in the unit, split at blanks, in order.
std::vector<std::string> UnitValues(const std::string& key) {
    std::vector<std::string> values;
    std::istringstream lines(UnitText());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + "=", 0) != 0)
            continue;
        std::istringstream words(line.substr(key.size() + 1));
        for (std::string word; words >> word;)
            values.push_back(word);
    }
    return values;
}

// The system calls of systemd's groups (and single calls) in `items`, as
// `systemd-analyze syscall-filter` lists the groups.
std::set<std::string> SystemCalls(const std::vector<std::string>& items) {
    e2e::Workspace work;
    const e2e::Result listed = work.Run("systemd-analyze", {"syscall-filter"});
    std::map<std::string, std::vector<std::string>> groups;
    std::string group;
    for (const std::string& line : listed.Out) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] != ' ') {
            group = line;
            continue;
        }
        const size_t start = line.find_first_not_of(' ');
        if (!group.empty() && start != std::string::npos && line[start] != '#')
            groups[group].push_back(line.substr(start));
    }
    std::set<std::string> calls;
    std::vector<std::string> pending(items.begin(), items.end());
    std::set<std::string> seen;
    while (!pending.empty()) {
        const std::string item = pending.back();
        pending.pop_back();
        if (item.empty() || item[0] != '@') {
            calls.insert(item);
            continue;
        }
        if (!seen.insert(item).second)
            continue;
        for (const std::string& member : groups[item])
            pending.push_back(member);
    }
    return calls;
}

// libseccomp, as systemd uses it to build the filter, opened at run time
// (only its library is installed, not its headers).
class Seccomp {
  public:
    Seccomp() : Library(dlopen("libseccomp.so.2", RTLD_NOW)) {
        if (!Library)
            return;
        Init = reinterpret_cast<void* (*)(uint32_t)>(dlsym(Library, "seccomp_init"));
        Resolve =
            reinterpret_cast<int (*)(const char*)>(dlsym(Library, "seccomp_syscall_resolve_name"));
        AddRule = reinterpret_cast<int (*)(void*, uint32_t, int, unsigned, ...)>(
            dlsym(Library, "seccomp_rule_add"));
        Export = reinterpret_cast<int (*)(void*, int)>(dlsym(Library, "seccomp_export_bpf"));
        Release = reinterpret_cast<void (*)(void*)>(dlsym(Library, "seccomp_release"));
    }
    ~Seccomp() {
        if (Library)
            dlclose(Library);
    }
    bool Usable() const { return Init && Resolve && AddRule && Export && Release; }

    // A filter that allows `calls` and fails every other with `error`.
    std::vector<sock_filter> AllowOnly(const std::set<std::string>& calls, int error) const {
        constexpr uint32_t Allow = 0x7fff0000U;
        const uint32_t fail = 0x00050000U | (static_cast<uint32_t>(error) & 0xffffU);
        void* context = Init(fail);
        for (const std::string& call : calls) {
            const int number = Resolve(call.c_str());
            if (number != -1)
                AddRule(context, Allow, number, 0);  // calls of other machines fail to add
        }
        std::vector<sock_filter> program;
        const int fd = memfd_create("filter", MFD_CLOEXEC);
        if (fd >= 0 && Export(context, fd) == 0) {
            const off_t size = lseek(fd, 0, SEEK_END);
            program.resize(static_cast<size_t>(size) / sizeof(sock_filter));
            if (pread(fd, program.data(), static_cast<size_t>(size), 0) != size)
                program.clear();
        }
        if (fd >= 0)
            close(fd);
        Release(context);
        return program;
    }

  private:
    void* Library;
    void* (*Init)(uint32_t) = nullptr;
    int (*Resolve)(const char*) = nullptr;
    int (*AddRule)(void*, uint32_t, int, unsigned, ...) = nullptr;
    int (*Export)(void*, int) = nullptr;
    void (*Release)(void*) = nullptr;
};

// A datagram socket the test binds, as chronyd and systemd bind theirs.
class Listener {
  public:
    explicit Listener(const std::string& path) : Fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        Bound = bind(Fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~Listener() { close(Fd); }
    // The next datagram, waiting for it at most `deadline`.
    std::optional<std::string> Next(std::chrono::milliseconds deadline) const {
        pollfd ready{Fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(deadline.count())) != 1)
            return std::nullopt;
        char buffer[512];
        const ssize_t n = recv(Fd, buffer, sizeof buffer, 0);
        return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, size_t(n)));
    }
    bool Bound = false;

  private:
    int Fd;
};

}  // namespace

TEST(ServiceUnit, SystemdRatesItsExposureAt3OrBelow) {
    if (!Have("systemd-analyze"))
        GTEST_SKIP() << "no systemd-analyze here";
    e2e::Workspace work;
    work.WriteFile("horavex.service", UnitText());
    const e2e::Result rated =
        work.Run("systemd-analyze", {"security", "--offline=yes", (work / "horavex.service")});
    std::string overall;
    for (const std::string& line : rated.Out)
        if (line.find("Overall exposure level for horavex.service: ") != std::string::npos)
            overall = line;
    if (overall.empty() && rated.Err.find("--offline") != std::string::npos)
        GTEST_SKIP() << "this systemd-analyze cannot rate a unit file offline";
    ASSERT_FALSE(overall.empty()) << rated.Err;
    const double exposure = std::stod(overall.substr(overall.find(": ") + 2));
    std::printf("%s\n", overall.c_str());
    EXPECT_LE(exposure, 3.0) << overall;
}

// What the unit keeps that the service needs: the clock calls (for
// AmbientCapabilities=CAP_SYS_TIME), and the sound devices.
TEST(ServiceUnit, TheSandboxLeavesTheClockCallsAndTheSoundDevices) {
    if (!Have("systemd-analyze"))
        GTEST_SKIP() << "no systemd-analyze here";
    const std::set<std::string> allowed = SystemCalls(UnitValues("SystemCallFilter"));
    ASSERT_FALSE(allowed.empty()) << "no system call filter";
    for (const char* call : {"clock_settime", "clock_gettime", "sched_setscheduler", "sendto",
                             "shmget", "shmat", "ioctl", "poll"})
        EXPECT_TRUE(allowed.count(call)) << call;
    for (const char* call : {"ptrace", "init_module", "mount", "reboot", "swapon"})
        EXPECT_FALSE(allowed.count(call)) << call;
    EXPECT_EQ(UnitValues("SystemCallErrorNumber"), std::vector<std::string>{"EPERM"});
    EXPECT_EQ(UnitValues("DeviceAllow"), (std::vector<std::string>{"char-alsa", "rw"}));
    EXPECT_EQ(UnitValues("CapabilityBoundingSet"), std::vector<std::string>{"CAP_SYS_TIME"});
    for (const char* key : {"ProtectClock", "PrivateDevices", "PrivateUsers"})
        EXPECT_TRUE(UnitValues(key).empty()) << key << " would take the clock or the sound away";
}

// The service's whole path under the unit's system call filter: a sound
// server's audio decoded, the offset handed to chronyd's socket, READY=1
// to systemd, and SIGTERM ending it in order.
TEST(ServiceUnit, UnderItsSystemCallFilterTheProgramHearsAndFeedsChrony) {
    if (!Have("systemd-analyze"))
        GTEST_SKIP() << "no systemd-analyze here";
    const std::string missing = test::MissingPrograms(test::ServerKind::PulseAudio);
    if (!missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    const Seccomp seccomp;
    if (!seccomp.Usable())
        GTEST_SKIP() << "no libseccomp.so.2 to build the filter with";
    std::set<std::string> allowed = SystemCalls(UnitValues("SystemCallFilter"));
    // What systemd always allows, for the program to start at all.
    for (const char* call :
         {"execve", "exit", "exit_group", "getrlimit", "rt_sigreturn", "sigreturn"})
        allowed.insert(call);
    const std::vector<sock_filter> filter = seccomp.AllowOnly(allowed, EPERM);
    ASSERT_FALSE(filter.empty());

    e2e::Workspace work;
    test::SoundServer server(test::ServerKind::PulseAudio, work / "server");
    ASSERT_TRUE(server.Start()) << server.Log();
    const std::time_t now = std::time(nullptr) / 10 * 10;
    std::tm utc{};
    gmtime_r(&now, &utc);
    char start[32];
    std::strftime(start, sizeof start, "%Y-%m-%dT%H:%M:%SZ", &utc);
    ASSERT_EQ(work.Run(HORAVEX_GEN_BIN, {"--dial", "136000", "--start", start, "--duration", "30",
                                         "--snr", "30", "--out", "dcf.wav"})
                  .ExitStatus,
              0);
    // Measuring only: the machine's clock is never set.
    work.WriteFile("h.INI", "[TIME_CORRECTION]\r\nENABLE=0\r\n");
    const Listener chrony((work / "chrony.sock").string());
    const Listener systemd((work / "notify").string());
    ASSERT_TRUE(chrony.Bound && systemd.Bound);

    test::ChildOptions options;
    options.Output = work / "out.txt";
    options.Errors = work / "err.txt";
    options.Folder = work / "";
    // LeakSanitizer stops the world with ptrace, which the filter refuses.
    options.Environment = {"NOTIFY_SOCKET=" + (work / "notify").string(),
                           "ASAN_OPTIONS=detect_leaks=0"};
    options.SystemCallFilter = filter;
    test::ChildProcess program({HORAVEX_BIN, "--headless", "--config", "h.INI", "--chrony-sock",
                                (work / "chrony.sock").string()},
                               options);
    ASSERT_TRUE(program.Started());
    const auto diagnostics = [&] {
        return "stderr:\n" + work.Read("err.txt") + "\nstdout:\n" + work.Read("out.txt") + "\n" +
               server.Log();
    };
    EXPECT_EQ(systemd.Next(60s).value_or("nothing"), "READY=1") << diagnostics();

    test::ChildOptions playing;
    playing.Output = work / "paplay.log";
    test::ChildProcess player(
        {"paplay", std::string("--device=") + test::SoundServer::Sink, (work / "dcf.wav").string()},
        playing);
    ASSERT_TRUE(player.Started());
    test::LineReader out(work / "out.txt");
    std::optional<std::string> telegram;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!telegram && std::chrono::steady_clock::now() < end) {
        telegram = out.Next(" TLG#", 60s);
        if (telegram && telegram->find(" dT=") == std::string::npos)
            telegram.reset();
    }
    ASSERT_TRUE(telegram) << "no telegram under the filter\n" << diagnostics();
    // The offset went to chronyd before the line was shown.
    const std::optional<std::string> sample = chrony.Next(10s);
    ASSERT_TRUE(sample) << diagnostics();
    ASSERT_EQ(sample->size(), 40u);
    int32_t magic = 0;
    std::memcpy(&magic, sample->data() + 36, sizeof magic);
    EXPECT_EQ(magic, 0x534f434b);

    program.Signal(SIGTERM);
    ASSERT_EQ(program.WaitExit(60s), 0) << diagnostics();
    const auto log = e2e::Lines(work.Read("TimeLog.txt"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().substr(19), " EXIT. ");
}

#endif  // HORAVEX_BIN
