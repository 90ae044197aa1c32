#include "config/Logs.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TempFolder.h"
#include "platform/VirtualClock.h"
#include "tests/support/CommaLocale.h"

namespace fs = std::filesystem;

namespace {

// 5 March 2024, 19:04:09 in Berlin.
constexpr platform::UtcTime Instant{1709661849, 250'000'000};

class LogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir = MakeTempFolder("horavex-logs");
        // Berlin's rule spelled out, so that no time zone files are needed.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
        fs::remove_all(Dir);
    }
    config::Logs MakeLogs() const {
        return config::Logs((Dir / "TimeLog.txt").string(), (Dir / "df.txt").string(),
                            (Dir / "dt.txt").string(), Clock);
    }
    std::string Text(const std::string& name) const {
        std::ifstream in(Dir / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path Dir;
    platform::VirtualClock Clock{Instant};
};

}  // namespace

TEST_F(LogsTest, ARunStartsAFreshEventLogAndKeepsThePreviousOne) {
    const config::Logs logs = MakeLogs();
    logs.RestartRun();
    EXPECT_EQ(Text("TimeLog.txt"), "Horavex log:\r\n05/03/2024 19:04:09 STARTED \r\n");
    EXPECT_FALSE(fs::exists(Dir / "TimeLog.txt.old")) << "no previous log, no .old";

    logs.Exit();
    std::ofstream(Dir / "df.txt") << "1.000\r\n";
    std::ofstream(Dir / "dt.txt") << "x\r\n";
    logs.RestartRun();
    EXPECT_EQ(Text("TimeLog.txt.old"),
              "Horavex log:\r\n05/03/2024 19:04:09 STARTED \r\n05/03/2024 19:04:09 EXIT. \r\n");
    EXPECT_EQ(Text("TimeLog.txt"), "Horavex log:\r\n05/03/2024 19:04:09 STARTED \r\n");
    EXPECT_FALSE(fs::exists(Dir / "df.txt"));
    EXPECT_FALSE(fs::exists(Dir / "dt.txt"));

    logs.RestartRun();
    EXPECT_EQ(Text("TimeLog.txt.old"), "Horavex log:\r\n05/03/2024 19:04:09 STARTED \r\n")
        << "only the run before is kept";
}

TEST_F(LogsTest, EveryLineByteForByteEvenUnderACommaLocale) {
    CommaLocale locale;
    REQUIRE_COMMA_LOCALE(locale);
    const config::Logs logs = MakeLogs();
    const uint8_t buffer[16] = {0x68, 10,   10,   0x68, 7,  0,  0,    0,
                                0x58, 0x26, 0x87, 0x34, 10, 25, 0x63, 0x16};
    logs.DialFreq(135500);
    logs.DialFreqKhz(9995);
    logs.SoundInput(-1);
    logs.TimeCorrectionSwitch(true);
    logs.TimeCorrectionSwitch(false);
    logs.RwmCorrection(2, buffer);
    logs.TelegramCorrection({2025, 10, 20, 5, 38, 22}, 2.5004, 0.1, " ");
    logs.Exit();
    EXPECT_EQ(Text("TimeLog.txt"),
              "05/03/2024 19:04:09 DIAL FREQ = 135500 \r\n"
              "05/03/2024 19:04:09 DIAL FREQ = 9995 kHz\r\n"
              "05/03/2024 19:04:09 SOUND INPUT IS -1\r\n"
              "05/03/2024 19:04:09 TIME CORRECTION ENABLED \r\n"
              "05/03/2024 19:04:09 TIME CORRECTION DISABLED \r\n"
              "TIME CORRECTION: 2 s of RWM time\r\n"
              "104, 10, 10, 104, 7, 0, 0, 0, 88, 38, 135, 52, 10, 25, 99, 22, \r\n"
              "TIME CORRECTION: 20/10/2025 05:38:22 UTC dT=2.500s dT_tol=0.1000s  \r\n"
              "05/03/2024 19:04:09 EXIT. \r\n");

    logs.DfPeriodic(-0.4, 0.0125);
    EXPECT_EQ(Text("df.txt"), "05/03/2024 19:04:09 DF=-0.400 +-0.013 Hz\r\n");
    logs.DfStable(-0.4123);
    EXPECT_EQ(Text("df.txt"), "-0.412\r\n") << "the stable dF replaces the whole file";

    logs.DtMeasured({2025, 10, 20, 5, 38, 22}, 0.0086, 8.333, -0.25);
    EXPECT_EQ(
        Text("dt.txt"),
        "20/10/2025 05:38:22 UTC dT = 0.009s, snd_delay=8.333ms, prec_timer_delta=-0.250ms\r\n");
}

TEST_F(LogsTest, ALogInAFolderThatDoesNotExistDropsItsLines) {
    const std::string missing = (Dir / "no" / "such" / "TimeLog.txt").string();
    const config::Logs logs(missing, missing + ".df", missing + ".dt", Clock);
    logs.RestartRun();
    logs.DialFreq(136000);
    logs.DfStable(1.0);
    EXPECT_FALSE(fs::exists(Dir / "no"));
}

TEST_F(LogsTest, LinesFromTwoThreadsNeverInterleave) {
    const config::Logs logs = MakeLogs();
    constexpr int PerThread = 300;
    const uint8_t buffer[16] = {};
    std::thread window([&] {
        for (int i = 0; i < PerThread; ++i)
            logs.DialFreq(136000);
    });
    std::thread worker([&] {
        for (int i = 0; i < PerThread; ++i)
            logs.RwmCorrection(-1, buffer);
    });
    window.join();
    worker.join();

    const std::string dial = "05/03/2024 19:04:09 DIAL FREQ = 136000 \r\n";
    const std::string rwm =
        "TIME CORRECTION: -1 s of RWM time\r\n"
        "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, \r\n";
    const std::string text = Text("TimeLog.txt");
    int dials = 0, corrections = 0;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, dial.size(), dial) == 0) {
            ++dials;
            at += dial.size();
        } else if (text.compare(at, rwm.size(), rwm) == 0) {
            ++corrections;
            at += rwm.size();
        } else {
            FAIL() << "a torn line at byte " << at << ": " << text.substr(at, 80);
        }
    }
    EXPECT_EQ(dials, PerThread);
    EXPECT_EQ(corrections, PerThread);
}

TEST_F(LogsTest, AnEmptyPathMeansNoLogAndDeletesNothing) {
    const fs::path before = fs::current_path();
    fs::current_path(Dir);
    std::ofstream(".old") << "someone's file";
    const config::Logs logs("", "", "", Clock);
    logs.RestartRun();
    logs.DialFreq(136000);
    logs.DfStable(1.0);
    fs::current_path(before);
    EXPECT_EQ(Text(".old"), "someone's file");
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
}

// A full disk: the lines are lost, but not without a word. Each log says so
// once on standard error, however many lines it loses.
TEST_F(LogsTest, ALogThatCannotBeWrittenIsSaidOnceEach) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    fs::create_symlink("/dev/full", Dir / "TimeLog.txt");
    fs::create_symlink("/dev/full", Dir / "dt.txt");
    const config::Logs logs = MakeLogs();
    const platform::UtcFields when = platform::SplitUtc(Instant.Seconds);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        logs.DtMeasured(when, 0.009, 8.333, -0.25);
        logs.TelegramCorrection(when, 2.5, 0.1, " ");
    }
    logs.DfStable(1.0);  // a disk with room: nothing to say
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "horavex: cannot write the dT log " + (Dir / "dt.txt").string() +
                        ": No space left on device\n"
                        "horavex: cannot write the event log " +
                        (Dir / "TimeLog.txt").string() + ": No space left on device\n");
    EXPECT_EQ(Text("df.txt"), "1.000\r\n");
}

// Only files are rotated or deleted at the start of a run: a device, a pipe
// or a socket named as a log stays (as root, DT_PATH=/dev/null would take
// the device from the whole machine).
TEST_F(LogsTest, ARunDeletesOrRenamesNothingButFiles) {
    struct Special {
        const char* Name;
        fs::file_type Type;
    };
    std::vector<Special> specials{{"TimeLog.txt", fs::file_type::socket},
                                  {"df.txt", fs::file_type::fifo},
                                  {"other.txt.old", fs::file_type::socket}};
    const auto makeSocket = [this](const char* name) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (Dir / name).string();
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        const bool bound =
            ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return bound;
    };
    ASSERT_TRUE(makeSocket("TimeLog.txt"));
    ASSERT_TRUE(makeSocket("other.txt.old"));
    ASSERT_EQ(mkfifo((Dir / "df.txt").c_str(), 0600), 0);
    // Root can make a device of its own: the null device's numbers.
    if (geteuid() == 0 && mknod((Dir / "dt.txt").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        specials.push_back({"dt.txt", fs::file_type::character});
    MakeLogs().RestartRun();
    // A file whose ".old" is no file keeps its place too.
    std::ofstream(Dir / "other.txt") << "previous run\r\n";
    config::Logs((Dir / "other.txt").string(), "", "", Clock).RestartRun();
    for (const Special& special : specials) {
        SCOPED_TRACE(special.Name);
        EXPECT_EQ(fs::symlink_status(Dir / special.Name).type(), special.Type);
    }
    EXPECT_EQ(Text("other.txt"), "Horavex log:\r\n05/03/2024 19:04:09 STARTED \r\n");
}
