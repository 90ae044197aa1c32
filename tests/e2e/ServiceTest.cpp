// The program as a service meets the world: signals from the first moment
// on, a reader of its output that goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "Programs.h"
#include "tests/support/ChildProcess.h"

extern char** environ;

#ifdef HORAVEX_BIN

namespace {

// Waits for a child at most `seconds`; its exit status, or -1 (then killed).
int Reap(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace

// SIGTERM and SIGUSR1 sent before the program could have done anything (here:
// while still blocked, as a parent may hand them down) are not lost and do
// not kill it: the state line is printed and the exit line written.
TEST(Service, SignalsFromTheFirstMomentCloseTheProgramInOrder) {
    e2e::Workspace work;
    ASSERT_EQ(
        work.Run(HORAVEX_GEN_BIN, {"--dial", "136000", "--duration", "60", "--out", "dcf.wav"})
            .ExitStatus,
        0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGUSR1);
    posix_spawnattr_setsigmask(&attributes, &blocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, (work / "").c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (work / "out.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (work / "err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char* argv[] = {HORAVEX_BIN,  "--headless", "--input", "dcf.wav",
                          "--realtime", "--config",   "h.INI",   nullptr};
    pid_t pid = 0;
    ASSERT_EQ(
        posix_spawn(&pid, HORAVEX_BIN, &actions, &attributes, const_cast<char**>(argv), environ),
        0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    kill(pid, SIGUSR1);
    kill(pid, SIGTERM);
    // The recording lasts 60 s: only the signal ends it this early.
    EXPECT_EQ(Reap(pid, 30), 0) << work.Read("err.txt");
    EXPECT_NE(work.Read("out.txt").find(" STATUS station="), std::string::npos)
        << work.Read("out.txt");
    const auto log = e2e::Lines(work.Read("TimeLog.txt"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().substr(19), " EXIT. ");
}

// A headless run piped into `head`: the broken pipe closes it like SIGTERM,
// with its exit line, instead of killing it.
TEST(Service, AReaderThatGoesAwayClosesTheProgramInOrder) {
    e2e::Workspace work;
    ASSERT_EQ(
        work.Run(HORAVEX_GEN_BIN, {"--dial", "136000", "--duration", "60", "--out", "dcf.wav"})
            .ExitStatus,
        0);
    const std::string script = e2e::Quote(HORAVEX_BIN) +
                               " --headless --input dcf.wav --config h.INI | head -1 > first.txt";
    const e2e::Result run = work.Run("/bin/sh", {"-c", script});
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_NE(work.Read("first.txt").find("TLG#0"), std::string::npos);
    const auto log = e2e::Lines(work.Read("TimeLog.txt"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().substr(19), " EXIT. ");
}

// The window program whose sound card cannot be opened waits in the message
// that says so while it starts; a SIGTERM then (no display server, no sound
// server, no user to click) ends it within 2 s, with one exit line.
TEST(Service, TheWindowWaitingInAMessageEndsWithin2sOfSigterm) {
#ifdef __SANITIZE_ADDRESS__
    constexpr auto ExitWithin = std::chrono::seconds(4);  // the leak check at exit
#else
    constexpr auto ExitWithin = std::chrono::seconds(2);
#endif
    e2e::Workspace work;
    // No device has number 99: the open fails whatever the machine has.
    work.WriteFile("h.INI", "[AUDIO]\r\nSND_INPUT=99\r\n[TIME_CORRECTION]\r\nENABLE=0\r\n");
    test::ChildOptions options;
    options.Output = work / "out.txt";
    options.Errors = work / "err.txt";
    options.Folder = work / "";
    options.Environment = {"QT_QPA_PLATFORM=offscreen",
                           "LSAN_OPTIONS=suppressions=" + std::string(HORAVEX_SOURCE_DIR) +
                               "/tests/e2e/lsan.supp:fast_unwind_on_malloc=0"};
    test::ChildProcess program({HORAVEX_BIN, "--config", "h.INI"}, options);
    ASSERT_TRUE(program.Started());
    // The logs are begun just before the input is opened, and no event is
    // handled before its message runs: the signal comes to the message.
    test::LineReader log(work / "TimeLog.txt");
    ASSERT_TRUE(log.Next(" STARTED", std::chrono::seconds(60))) << work.Read("err.txt");
    program.Signal(SIGTERM);
    const auto sent = std::chrono::steady_clock::now();
    const std::optional<int> status = program.WaitExit(std::chrono::seconds(60));
    const auto gone = std::chrono::steady_clock::now();
    ASSERT_TRUE(status) << "still running a minute after SIGTERM\n" << work.Read("err.txt");
    EXPECT_EQ(*status, 0) << work.Read("err.txt");
    EXPECT_LE(gone - sent, ExitWithin);
    const auto lines = e2e::Lines(work.Read("TimeLog.txt"));
    ASSERT_EQ(lines.size(), 3u) << work.Read("TimeLog.txt");
    EXPECT_EQ(lines[1].substr(19), " STARTED ");
    EXPECT_EQ(lines[2].substr(19), " EXIT. ");
}

// systemd's view: READY=1, pings while the loop goes round, STOPPING=1.
TEST(Service, NotifiesSystemdThroughItsSocket) {
    e2e::Workspace work;
    ASSERT_EQ(work.Run(HORAVEX_GEN_BIN, {"--dial", "136000", "--duration", "3", "--out", "dcf.wav"})
                  .ExitStatus,
              0);
    const std::string socket = (work / "notify").string();
    const std::string script =
        "python3 -c 'import socket,sys\n"
        "s=socket.socket(socket.AF_UNIX,socket.SOCK_DGRAM);s.bind(sys.argv[1]);s.settimeout(20)\n"
        "out=open(\"notes.txt\",\"w\")\n"
        "while True:\n"
        " m=s.recv(256).decode();out.write(m+\"\\n\");out.flush()\n"
        " if m==\"STOPPING=1\": break' " +
        e2e::Quote(socket) + " & listener=$!; n=0; while [ ! -S " + e2e::Quote(socket) +
        " ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done; NOTIFY_SOCKET=" +
        e2e::Quote(socket) + " WATCHDOG_USEC=200000 " + e2e::Quote(HORAVEX_BIN) +
        " --headless --input dcf.wav --realtime --config h.INI; wait $listener";
    const e2e::Result run = work.Run("/bin/sh", {"-c", script});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    const auto notes = e2e::Lines(work.Read("notes.txt"));
    ASSERT_GE(notes.size(), 3u) << work.Read("notes.txt");
    EXPECT_EQ(notes.front(), "READY=1");
    EXPECT_EQ(notes[1], "WATCHDOG=1");
    EXPECT_EQ(notes.back(), "STOPPING=1");
}

#endif  // HORAVEX_BIN
