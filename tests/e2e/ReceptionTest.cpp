// horavex-gen writes a signal, horavex --headless --input decodes it with a
// virtual PC clock running ahead by a known offset; the test reads the status
// lines, the logs and the settings file the program leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Programs.h"
#include "platform/LocalTime.h"

#ifdef HORAVEX_BIN

namespace {

using e2e::Iso;
using e2e::Lines;
using e2e::TelegramLine;
using e2e::TelegramLines;
using e2e::Workspace;

// The chain recognises a telegram's end about 9 ms after its last stop bit.
constexpr double ChainLag = 0.009;

struct TelegramCase {
    int Dial;
    const char* Start;
    int LocalHoursAhead;  // the transmitter's local time: UTC+1, +2 in summer
    double ClockOffset;
    bool Traffic;
};

class TelegramReception : public ::testing::TestWithParam<TelegramCase> {};

// "ahead_2s5", "behind_7s", "on_time": how the PC clock stands, for names.
std::string ClockName(double offset) {
    if (offset == 0)
        return "on_time";
    const double magnitude = std::fabs(offset);
    const int whole = static_cast<int>(magnitude);
    const int tenths = static_cast<int>(std::lround((magnitude - whole) * 10));
    return std::string(offset > 0 ? "ahead_" : "behind_") + std::to_string(whole) + "s" +
           (tenths ? std::to_string(tenths) : "");
}

// "DCF39_136000_ahead_2s5_traffic"
std::string CaseName(const TelegramCase& c) {
    return std::string(c.Dial == 135000 ? "HGA22_" : "DCF39_") + std::to_string(c.Dial) + "_" +
           ClockName(c.ClockOffset) + (c.LocalHoursAhead == 2 ? "_summer" : "") +
           (c.Traffic ? "_traffic" : "");
}

void PrintTo(const TelegramCase& c, std::ostream* os) {
    *os << CaseName(c) << " from " << c.Start;
}

}  // namespace

TEST_P(TelegramReception, DecodesEveryTelegramMeasuresTheOffsetAndCorrectsTheClock) {
    const TelegramCase c = GetParam();
    Workspace work;
    std::vector<std::string> gen = {"--dial",     std::to_string(c.Dial),
                                    "--start",    c.Start,
                                    "--duration", "70",
                                    "--snr",      "20",
                                    "--out",      "signal.wav"};
    if (c.Traffic)
        gen.push_back("--traffic");
    ASSERT_EQ(work.Run(HORAVEX_GEN_BIN, gen).ExitStatus, 0);
    work.WriteFile("horavex.INI", "[FILE]\r\nWRITE_DT_TO_FILE=1\r\n[FREQ]\r\nDIAL=" +
                                      std::to_string(c.Dial) + "\r\n");

    const e2e::Result run = work.ReplaySignal(c.ClockOffset);
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;

    const auto telegrams = TelegramLines(run.Out, c.LocalHoursAhead);
    ASSERT_EQ(telegrams.size(), 7u) << "telegrams at seconds 2, 12, ... 62 of the signal";
    const int64_t start = Iso(c.Start);
    const bool corrects = std::abs(c.ClockOffset) > 0.1;
    // Agreement counts from the whole-second offset of the run before (0 at
    // the start): a first offset within 2 s already agrees, a larger one
    // needs one telegram more.
    const int64_t wholeOffset = static_cast<int64_t>(std::floor(c.ClockOffset + 0.1 + ChainLag));
    const size_t setAt = std::llabs(wholeOffset) <= 2 ? 2 : 3;
    for (size_t k = 0; k < telegrams.size(); ++k) {
        const TelegramLine& t = telegrams[k];
        EXPECT_EQ(t.NamedUtc, start + 2 + 10 * static_cast<int64_t>(k)) << "telegram " << k;
        // The clock is set with the third agreeing telegram; from then on it is right.
        const double pcAhead = corrects && k >= setAt ? 0.0 : c.ClockOffset;
        const double dtExpected = corrects && k > setAt ? 0.0 : c.ClockOffset + ChainLag;
        EXPECT_NEAR(t.Dt, dtExpected, 0.003) << "telegram " << k;
        // Stamped at the end of the block in which the end was recognised.
        EXPECT_GE(t.Stamp - (t.NamedUtc + 0.1 + pcAhead), ChainLag - 0.001) << "telegram " << k;
        EXPECT_LE(t.Stamp - (t.NamedUtc + 0.1 + pcAhead), ChainLag + 0.101) << "telegram " << k;
    }

    const auto timeLog = Lines(work.Read("TimeLog.txt"));
    std::vector<std::string> corrections;
    for (const auto& line : timeLog)
        if (line.rfind("TIME CORRECTION: ", 0) == 0)
            corrections.push_back(line);
    if (corrects) {
        ASSERT_EQ(corrections.size(), 1u);
        const auto set = platform::SplitUtc(start + 2 + 10 * static_cast<int64_t>(setAt));
        char expected[128];
        std::snprintf(
            expected, sizeof expected,
            "TIME CORRECTION: %02d/%02d/%04d %02d:%02d:%02d UTC dT=%.3fs dT_tol=0.1000s  ", set.Day,
            set.Month, set.Year, set.Hour, set.Minute, set.Second, c.ClockOffset + ChainLag);
        EXPECT_EQ(corrections[0], expected);
    } else {
        EXPECT_TRUE(corrections.empty());
    }
    EXPECT_EQ(timeLog.front(), "Horavex log:");
    EXPECT_NE(timeLog.back().find(" EXIT. "), std::string::npos);

    const auto dtLog = Lines(work.Read("dt.txt"));
    ASSERT_EQ(dtLog.size(), telegrams.size());
    const auto first = platform::SplitUtc(start + 2);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%02d/%02d/%04d %02d:%02d:%02d UTC dT = ", first.Day,
                  first.Month, first.Year, first.Hour, first.Minute, first.Second);
    EXPECT_EQ(dtLog[0].rfind(prefix, 0), 0u) << dtLog[0];
}

INSTANTIATE_TEST_SUITE_P(
    Stations, TelegramReception,
    ::testing::Values(TelegramCase{136000, "2026-12-15T10:00:00Z", 1, 0.0, false},
                      TelegramCase{136000, "2026-12-15T10:00:00Z", 1, 2.5, true},
                      TelegramCase{136000, "2026-12-15T10:00:00Z", 1, -7.0, false},
                      TelegramCase{135500, "2026-12-15T10:00:00Z", 1, 2.5, false},
                      TelegramCase{135000, "2026-07-01T23:59:30Z", 2, -7.0, true},
                      TelegramCase{135000, "2026-07-01T23:59:30Z", 2, 0.0, false}),
    [](const auto& info) { return CaseName(info.param); });

namespace {

struct RwmCase {
    int ClockOffset;
};
class RwmReception : public ::testing::TestWithParam<RwmCase> {};

void PrintTo(const RwmCase& c, std::ostream* os) {
    *os << "PC clock " << c.ClockOffset << " s off";
}

}  // namespace

TEST_P(RwmReception, FindsTheMinuteMarkersAndStepsTheClockByWholeSeconds) {
    const int offset = GetParam().ClockOffset;
    Workspace work;
    ASSERT_EQ(work.Run(HORAVEX_GEN_BIN, {"--dial", "9995", "--start", "2026-12-15T10:00:00Z",
                                         "--duration", "370", "--snr", "20", "--out", "rwm.wav"})
                  .ExitStatus,
              0);
    work.WriteFile("horavex.INI", "[FREQ]\r\nDIAL=9995\r\n");
    const e2e::Result run =
        work.Run(HORAVEX_BIN, {"--headless", "--input", "rwm.wav", "--clock-offset",
                               std::to_string(offset), "--config", "horavex.INI"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;

    std::vector<std::string> markers;
    std::vector<std::string> corrections;
    for (const auto& line : run.Out) {
        const auto text = line.substr(line.find(' ') + 1);
        if (text.rfind("RWM time: ", 0) == 0)
            markers.push_back(text);
        if (text.rfind("Time correction: ", 0) == 0)
            corrections.push_back(text);
    }
    // Markers at minutes 1 to 6; the fourth agreeing one corrects the clock.
    ASSERT_EQ(markers.size(), 6u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(markers[k].substr(0, 16 + std::to_string(offset).size()),
                  "RWM time: dT=" + std::to_string(offset) + " s ")
            << markers[k];
    const auto timeLog = work.Read("TimeLog.txt");
    if (offset != 0) {
        ASSERT_EQ(corrections.size(), 1u);
        EXPECT_EQ(corrections[0], "Time correction: dT=" + std::to_string(offset));
        EXPECT_NE(timeLog.find("TIME CORRECTION: " + std::to_string(offset) + " s of RWM time\r\n"),
                  std::string::npos);
        EXPECT_EQ(markers[4].rfind("RWM time: dT=0 s", 0), 0u)
            << "the clock is right after the correction";
    } else {
        EXPECT_TRUE(corrections.empty());
        EXPECT_EQ(timeLog.find("TIME CORRECTION:"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Offsets, RwmReception,
                         ::testing::Values(RwmCase{0}, RwmCase{3}, RwmCase{-7}),
                         [](const auto& info) {
                             return "RWM_9995_" + ClockName(info.param.ClockOffset);
                         });

TEST(OffAirRecording, DecodesItsThreeTelegrams) {
    const std::string fixture = std::string(HORAVEX_FIXTURES_DIR) + "/dcf39-offair-136000.wav";
    if (!std::filesystem::exists(fixture))
        GTEST_SKIP() << "no fixtures folder beside the project";
    Workspace work;
    const e2e::Result run =
        work.Run(HORAVEX_BIN, {"--headless", "--input", fixture, "--start", "2025-10-20T05:38:00Z",
                               "--config", "horavex.INI"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    std::vector<std::string> telegrams;
    for (const auto& line : run.Out) {
        const auto text = line.substr(line.find(' ') + 1);
        if (text.find(" dT=") != std::string::npos)
            telegrams.push_back(text.substr(0, text.find(" dT=")));
    }
    EXPECT_EQ(telegrams,
              (std::vector<std::string>{"TLG#0: 20/10/2025 07:38:22", "TLG#1: 20/10/2025 07:38:32",
                                        "TLG#2: 20/10/2025 07:38:42"}));
}

TEST(CommandLine, BadOptionsAndMissingFilesEndWithStatusTwo) {
    Workspace work;
    const std::vector<std::vector<std::string>> cases = {
        {"--no-such-option"},
        {"--headless", "--input", "missing.wav"},
        {"--headless", "--input", "missing.wav", "--clock-offset", "abc"},
    };
    for (const auto& args : cases) {
        const e2e::Result run = work.Run(HORAVEX_BIN, args);
        EXPECT_EQ(run.ExitStatus, 2) << args[0];
        EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;
    }
    EXPECT_FALSE(std::filesystem::exists(work / "TimeLog.txt"))
        << "nothing happens before the options are good";
}

#endif  // HORAVEX_BIN
