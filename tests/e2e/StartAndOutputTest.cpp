// What the whole program refuses at start rather than run on a guess, and
// outputs that fail on the way: a settings file that cannot be read, a
// recording fed to a time daemon, standard output on a full disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Programs.h"

#ifdef HORAVEX_BIN

namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

// A user who cannot read the settings file (mode 000) holding ENABLE=0 must
// not get a run on the defaults, which set the clock: one line, status 2,
// nothing written. Root reads every file, so as root the program runs as
// nobody.
TEST(Start, ASettingsFileThatCannotBeReadEndsItWithStatusTwo) {
    e2e::Workspace work;
    ASSERT_EQ(work.Run(HORAVEX_GEN_BIN, {"--dial", "136000", "--start", "2026-12-15T10:00:00Z",
                                         "--duration", "25", "--snr", "20", "--out", "dcf.wav"})
                  .ExitStatus,
              0);
    const std::string settings = "[TIME_CORRECTION]\r\nENABLE=0\r\n";
    work.WriteFile("h.INI", settings);
    chmod((work / "h.INI").c_str(), 0);
    chmod((work / "").c_str(), 0755);
    std::string program = e2e::Quote(HORAVEX_BIN);
    if (geteuid() == 0) {
        const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        if (work.Run("/bin/sh", {"-c", nobody + "test -x " + program}).ExitStatus != 0)
            GTEST_SKIP() << "nobody cannot run " << HORAVEX_BIN << " here (or no setpriv)";
        program = nobody + program;
    }
    const e2e::Result run =
        work.Run("/bin/sh", {"-c", program + " --headless --input dcf.wav --clock-offset 5 "
                                             "--config h.INI"});
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_EQ(run.Err, "horavex: cannot read the settings file h.INI: Permission denied\n");
    EXPECT_TRUE(run.Out.empty());
    for (const char* file : {"TimeLog.txt", "TimeLog.txt.old", "dt.txt"})
        EXPECT_FALSE(fs::exists(work / file)) << file;
    chmod((work / "h.INI").c_str(), 0644);
    EXPECT_EQ(work.Read("h.INI"), settings);
}

// A recording may feed a real time daemon (the daemon tests do), but only at
// real-time pace, and the user is told; read at full speed it would hand
// the daemon bursts of samples stamped with the reading's time.
TEST(Start, ARecordingFeedsATimeDaemonOnlyInRealTimeAndSaysSo) {
    e2e::Workspace work;
    ASSERT_EQ(work.Run(HORAVEX_GEN_BIN, {"--dial", "136000", "--duration", "1", "--out", "dcf.wav"})
                  .ExitStatus,
              0);
    const std::string socket = (work / "chrony.sock").string();
    const e2e::Result fast = work.Run(HORAVEX_BIN, {"--headless", "--input", "dcf.wav",
                                                    "--chrony-sock", socket, "--config", "h.INI"});
    EXPECT_EQ(fast.ExitStatus, 2);
    EXPECT_EQ(fast.Err,
              "horavex: --chrony-sock with --input: a time daemon is fed from a recording only "
              "with --realtime\n");
    EXPECT_FALSE(fs::exists(work / "h.INI"));
    EXPECT_FALSE(fs::exists(work / "TimeLog.txt"));

    const e2e::Result paced =
        work.Run(HORAVEX_BIN, {"--headless", "--input", "dcf.wav", "--realtime", "--chrony-sock",
                               socket, "--config", "h.INI"});
    EXPECT_EQ(paced.ExitStatus, 0) << paced.Err;
    EXPECT_EQ(Count(paced.Err, "\n"), 1u) << paced.Err;
    EXPECT_EQ(paced.Err,
              "horavex: feeding the time daemon from the recording dcf.wav, not from the air\n");
}

// Standard output on a full disk: the status lines are lost, and that is
// said once on standard error; the run goes on to its end.
TEST(Output, StandardOutputOnAFullDiskIsSaidOnce) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    e2e::Workspace work;
    ASSERT_EQ(work.Run(HORAVEX_GEN_BIN, {"--dial", "136000", "--start", "2026-12-15T10:00:00Z",
                                         "--duration", "25", "--snr", "20", "--out", "dcf.wav"})
                  .ExitStatus,
              0);
    const e2e::Result run =
        work.Run("/bin/sh", {"-c", e2e::Quote(HORAVEX_BIN) +
                                       " --headless --input dcf.wav --clock-offset 2.5 --config "
                                       "h.INI > /dev/full"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(run.Err, "horavex: cannot write standard output: No space left on device\n");
    const auto log = e2e::Lines(work.Read("TimeLog.txt"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().substr(19), " EXIT. ");
    // The telegrams were decoded all the same: the clock was corrected.
    EXPECT_EQ(Count(work.Read("TimeLog.txt"), "TIME CORRECTION: "), 1u) << work.Read("TimeLog.txt");
}

#endif  // HORAVEX_BIN
