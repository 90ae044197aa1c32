// Headless mode as a service runs it: the state on SIGUSR1, and texts that
// keep their decimal point under the user's locale; the window program
// started where there is no display; the pictures of a whole recording.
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
                                         "--duration", "25", "--snr", "20", "--out", "dcf.wav"})
                  .ExitStatus,
              0);
    // The signal goes out once the second telegram's line is there (at most
    // a minute later), ten seconds before the third one is due.
    const std::string script =
        e2e::Quote(HORAVEX_BIN) +
        " --headless --input dcf.wav --realtime --clock-offset 2.5 --config horavex.INI &"
        " pid=$!; n=0; while [ \"$(grep -c 'TLG#' out.txt)\" -lt 2 ] && [ $n -lt 600 ]; do"
        " sleep 0.1; n=$((n+1)); done; kill -USR1 $pid; wait $pid";
    const e2e::Result run = work.Run("/bin/sh", {"-c", script});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    std::string status;
    for (const auto& line : run.Out)
        if (line.find(" STATUS ") != std::string::npos)
            status = line;
    // Two telegrams (seconds 2 and 12) have been decoded, the last by the
    // receiver, stating 10:00:12 and shown under a minute ago.
    for (const char* part : {" STATUS station=DCF39 level=", " dB SNR=", "dB dF=", " dT=2.50",
                             "s decoded=2 rejected=0 receiver=2 weak=0 weak_decoder=",
                             " last=receiver last_tlg=2026-12-15T10:00:12Z last_age="})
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

// --spectrum: after the replay, the picture of the whole recording, for the
// dial the settings hold; a folder that does not exist, or no recording to
// draw, is said in one line before anything runs.
TEST(Headless, SpectrumPictureOfAWholeRecording) {
    e2e::Workspace work;
    ASSERT_EQ(work.Run(HORAVEX_GEN_BIN,
                       {"--dial", "135500", "--start", "2026-12-15T10:00:00Z", "--duration", "20",
                        "--snr", "20", "--df", "7", "--out", "dcf.wav"})
                  .ExitStatus,
              0);
    work.WriteFile("horavex.INI", "[FREQ]\r\nDIAL=135500\r\n");
    const e2e::Result run = work.Run(HORAVEX_BIN, {"--headless", "--input", "dcf.wav", "--config",
                                                   "horavex.INI", "--spectrum", "dcf.png"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    bool decoded = false;
    for (const auto& line : run.Out)
        decoded = decoded || line.find("TLG#1:") != std::string::npos;
    EXPECT_TRUE(decoded) << "the replay runs as without the picture";
    const std::string png = work.Read("dcf.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto number = [&png](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(number(16), 1100u);  // two panels of 1100 x 560
    EXPECT_EQ(number(20), 1120u);

    // A picture never takes the place of the recording, the settings file or
    // a log: refused before anything is written.
    const std::string recording = work.Read("dcf.wav");
    const std::string settings = work.Read("horavex.INI");
    work.WriteFile("TimeLog.txt", "the last run's log\r\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless", "--spectrum", "x.png"},
          std::vector<std::string>{"--headless", "--input", "dcf.wav", "--spectrum",
                                   "no/such/folder/x.png"},
          std::vector<std::string>{"--headless", "--input", "dcf.wav", "--config", "horavex.INI",
                                   "--spectrum", "dcf.wav"},
          std::vector<std::string>{"--headless", "--input", "dcf.wav", "--config", "horavex.INI",
                                   "--spectrum", "horavex.INI"},
          std::vector<std::string>{"--headless", "--input", "dcf.wav", "--config", "horavex.INI",
                                   "--spectrum", "TimeLog.txt"}}) {
        SCOPED_TRACE(args.back());
        const e2e::Result refused = work.Run(HORAVEX_BIN, args);
        EXPECT_EQ(refused.ExitStatus, 2) << args[1];
        EXPECT_EQ(e2e::Lines(refused.Err).size(), 1u) << refused.Err;
    }
    EXPECT_EQ(work.Read("dcf.wav"), recording);
    EXPECT_EQ(work.Read("horavex.INI"), settings);
    EXPECT_EQ(work.Read("TimeLog.txt"), "the last run's log\r\n");
}

// --history: after the replay, dT, dF and SNR of the whole recording with
// its telegrams and clock settings, as a picture; a folder that does not
// exist, or no recording, is said in one line before anything runs.
TEST(Headless, HistoryPictureOfAWholeRecording) {
    e2e::Workspace work;
    ASSERT_EQ(work.Run(HORAVEX_GEN_BIN, {"--dial", "136000", "--start", "2026-12-15T10:00:00Z",
                                         "--duration", "45", "--snr", "20", "--out", "dcf.wav"})
                  .ExitStatus,
              0);
    const e2e::Result run =
        work.Run(HORAVEX_BIN, {"--headless", "--input", "dcf.wav", "--clock-offset", "2.5",
                               "--config", "horavex.INI", "--history", "history.png"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    const std::string png = work.Read("history.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto number = [&png](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(number(16), 1100u);
    EXPECT_EQ(number(20), 720u);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless", "--history", "x.png"},
          std::vector<std::string>{"--headless", "--input", "dcf.wav", "--history",
                                   "no/such/folder/x.png"}}) {
        const e2e::Result refused = work.Run(HORAVEX_BIN, args);
        EXPECT_EQ(refused.ExitStatus, 2) << args[1];
        EXPECT_EQ(e2e::Lines(refused.Err).size(), 1u) << refused.Err;
    }
}

#endif  // HORAVEX_BIN
