// A real chronyd as the peer of the chrony bridge and of the NTP shared
// memory: horavex replays a signal at real-time pace with its virtual clock
// 2.5 s ahead and hands every measured offset to chronyd's SOCK and SHM
// reference clocks. chronyd runs with -x, so it never
// touches this machine's clock, and the refclock is noselect, so chronyd's
// own idea of the time does not move toward it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Programs.h"

#ifdef HORAVEX_BIN

namespace {

namespace fs = std::filesystem;

bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

// chronyd in the foreground, stopped whatever happens to the test.
class Chronyd {
  public:
    explicit Chronyd(const fs::path& config) {
        Pid = fork();
        if (Pid == 0) {
            execlp("chronyd", "chronyd", "-x", "-d", "-u", "root", "-f", config.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Chronyd() {
        if (Pid <= 0)
            return;
        kill(Pid, SIGTERM);
        for (int i = 0; i < 50 && waitpid(Pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
    bool Started() const { return Pid > 0; }

  private:
    pid_t Pid = -1;
};

}  // namespace

TEST(ChronyBridge, ARealChronydReceivesTheMeasuredOffset) {
    if (!Have("chronyd") || !Have("chronyc"))
        GTEST_SKIP() << "chrony is not installed";
    if (geteuid() != 0)
        GTEST_SKIP() << "chronyd -u root needs root";
    e2e::Workspace work;
    const fs::path folder = work / "chrony";
    fs::create_directory(folder);
    chmod(folder.c_str(), 0700);
    const std::string socket = (folder / "refclock.sock").string();
    const std::string command = (folder / "chronyd.sock").string();
    work.WriteFile("chrony.conf", "refclock SOCK " + socket +
                                      " refid DCF poll 4 filter 1 noselect\n"
                                      "refclock SHM 0 refid SHM poll 4 filter 1 noselect\n"
                                      "cmdport 0\nport 0\nbindcmdaddress " +
                                      command +
                                      "\n"
                                      "pidfile " +
                                      (folder / "chronyd.pid").string() + "\n");
    Chronyd chronyd(work / "chrony.conf");
    ASSERT_TRUE(chronyd.Started());
    for (int i = 0; i < 50 && !fs::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(socket)) << "chronyd did not bind its refclock socket";

    ASSERT_EQ(work.Run(HORAVEX_GEN_BIN,
                       {"--dial", "136000", "--duration", "55", "--snr", "25", "--out", "dcf.wav"})
                  .ExitStatus,
              0);
    // Time correction off: chronyd, not horavex, is to act on the offset.
    work.WriteFile("horavex.INI", "[TIME_CORRECTION]\r\nENABLE=0\r\n");
    const e2e::Result run = work.Run(
        HORAVEX_BIN, {"--headless", "--input", "dcf.wav", "--realtime", "--clock-offset", "2.5",
                      "--chrony-sock", socket, "--shm", "0", "--config", "horavex.INI"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(run.Err.find("not delivered"), std::string::npos) << run.Err;

    // chronyc -c sources: mode,state,name,stratum,poll,reach,lastrx,last offset,raw offset,error
    const e2e::Result sources = work.Run("chronyc", {"-h", command, "-c", "sources"});
    ASSERT_EQ(sources.ExitStatus, 0) << sources.Err;
    for (const char* refid : {",DCF,", ",SHM,"}) {
        SCOPED_TRACE(refid);
        std::string source;
        for (const auto& line : sources.Out)
            if (line.find(refid) != std::string::npos)
                source = line;
        ASSERT_FALSE(source.empty()) << "no such refclock among chronyd's sources";
        std::vector<std::string> fields;
        std::istringstream in(source);
        for (std::string f; std::getline(in, f, ',');)
            fields.push_back(f);
        ASSERT_GE(fields.size(), 9u) << source;
        EXPECT_NE(fields[5], "0") << "chronyd never took a sample: " << source;
        // chronyc shows how far the local (here: horavex's) clock is ahead.
        EXPECT_NEAR(std::stod(fields[7]), 2.5, 0.020) << source;
    }
}

#endif  // HORAVEX_BIN
