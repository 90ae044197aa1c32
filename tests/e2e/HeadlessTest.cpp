// Headless mode as a service runs it: the state on SIGUSR1, and texts that
// keep their decimal point under the user's locale; and the window program
// started where there is no display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Programs.h"
#include "tests/support/CommaLocale.h"

#ifdef HORAVEX_BIN

TEST(Headless, ReportsItsStateOnSigusr1) {
    e2e::Workspace work;
    ASSERT_EQ(work.Run(HORAVEX_GEN_BIN, {"--dial", "136000", "--start", "2026-12-15T10:00:00Z",
                                         "--duration", "16", "--snr", "20", "--out", "dcf.wav"})
                  .ExitStatus,
              0);
    const std::string script =
        e2e::Quote(HORAVEX_BIN) +
        " --headless --input dcf.wav --realtime --clock-offset 2.5 --config horavex.INI &"
        " pid=$!; sleep 14; kill -USR1 $pid; wait $pid";
    const e2e::Result run = work.Run("/bin/sh", {"-c", script});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    std::string status;
    for (const auto& line : run.Out)
        if (line.find(" STATUS ") != std::string::npos)
            status = line;
    // Two telegrams (seconds 2 and 12) have been decoded by second 14.
    for (const char* part : {" STATUS station=DCF39 level=", " dB SNR=", "dB dF=", " dT=2.50",
                             "s decoded=2 rejected=0"})
        EXPECT_NE(status.find(part), std::string::npos) << part << " in: " << status;
}

TEST(Headless, NumbersKeepTheirPointUnderACommaLocale) {
    CommaLocale locale;  // makes the locale available to the program too
    REQUIRE_COMMA_LOCALE(locale);
    e2e::Workspace work;
    ASSERT_EQ(work.Run(HORAVEX_GEN_BIN, {"--dial", "136000", "--start", "2026-12-15T10:00:00Z",
                                         "--duration", "20", "--out", "dcf.wav"})
                  .ExitStatus,
              0);
    const char* locpath = std::getenv("LOCPATH");
    const std::string script =
        std::string("LC_ALL=de_DE.UTF-8 ") + (locpath ? "LOCPATH=" + e2e::Quote(locpath) : "") +
        " " + e2e::Quote(HORAVEX_BIN) +
        " --headless --input dcf.wav --clock-offset 2.5 --config horavex.INI";
    const e2e::Result run = work.Run("/bin/sh", {"-c", script});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    bool seen = false;
    for (const auto& line : run.Out)
        if (line.find("TLG#0:") != std::string::npos) {
            seen = true;
            EXPECT_NE(line.find("dT=2.509s"), std::string::npos) << line;
        }
    EXPECT_TRUE(seen);
    EXPECT_NE(work.Read("horavex.INI").find("DT_TOLERANCE=0.1\r\n"), std::string::npos);
}

// Without a display the window cannot open: one line that says why and what
// to use instead, status 2, and neither settings file nor log written.
TEST(Headless, WindowWithoutADisplaySaysSoAndWritesNothing) {
    const char* environments[] = {
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
        // A display that nobody serves.
        "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:87",
        "env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=horavex-none",
    };
    for (const char* environment : environments) {
        SCOPED_TRACE(environment);
        e2e::Workspace work;
        const e2e::Result run =
            work.Run("/bin/sh", {"-c", std::string(environment) + " " + e2e::Quote(HORAVEX_BIN) +
                                           " --config horavex.INI"});
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(run.Err,
                  "horavex: no display found to open the window on; --headless runs without "
                  "one\n");
        EXPECT_TRUE(run.Out.empty());
        for (const char* file : {"horavex.INI", "TimeLog.txt"})
            EXPECT_FALSE(std::filesystem::exists(work / file)) << file;
    }
}

#endif  // HORAVEX_BIN
