// The weak-signal decoder through the real program: horavex-gen writes a
// signal too weak for the character receiver, horavex --headless --input
// decodes it on a virtual clock. No telegram may ever show a time that was
// not sent, whatever the PC clock says, the traffic, clicks or mistuning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Programs.h"
#include "platform/LocalTime.h"

#ifdef HORAVEX_BIN

namespace {

using e2e::Lines;
using e2e::Workspace;

// The character receiver's lag, which the weak decoder's dT follows.
constexpr double ChainLag = 0.0086;

struct WeakCase {
    const char* Name;
    int Dial;
    const char* Start;
    int Seconds;
    double Snr;
    double ClockOffset;              // seconds the virtual PC clock is ahead
    std::vector<std::string> Extra;  // more horavex-gen options
    int AtLeast;                     // telegrams shown; -1: none at all
};

void PrintTo(const WeakCase& c, std::ostream* os) {
    *os << c.Name;
}

// The local times (transmitter's) of the time telegrams in a truth file.
std::set<int64_t> SentLocalTimes(const std::string& truth) {
    std::set<int64_t> sent;
    for (const auto& line : Lines(truth)) {
        const auto kind = line.find("\"kind\":\"time\"");
        const auto at = line.find("\"time\":\"");
        if (kind == std::string::npos || at == std::string::npos)
            continue;
        const int64_t utc = e2e::Iso(line.substr(at + 8, 20));
        sent.insert(utc + 3600 * (platform::IsEuSummerTime(utc) ? 2 : 1));
    }
    return sent;
}

class WeakSignal : public ::testing::TestWithParam<WeakCase> {};

}  // namespace

TEST_P(WeakSignal, ShowsOnlyTimesThatWereSent) {
    const WeakCase& c = GetParam();
    Workspace work;
    std::vector<std::string> gen = {"--dial",     std::to_string(c.Dial),
                                    "--start",    c.Start,
                                    "--duration", std::to_string(c.Seconds),
                                    "--snr",      std::to_string(c.Snr),
                                    "--seed",     "17",
                                    "--truth",    "truth.json",
                                    "--out",      "signal.wav"};
    gen.insert(gen.end(), c.Extra.begin(), c.Extra.end());
    ASSERT_EQ(work.Run(HORAVEX_GEN_BIN, gen).ExitStatus, 0);
    // The clock is only measured, never set, so that every dT reads the
    // offset; the dT log has every telegram measured, found late or not.
    work.WriteFile("horavex.INI",
                   "[TIME_CORRECTION]\r\nENABLE=0\r\n[FREQ]\r\nDIAL=" + std::to_string(c.Dial) +
                       "\r\n[FILE]\r\nWRITE_DT_TO_FILE=1\r\n");
    const e2e::Result run = work.ReplaySignal(c.ClockOffset);
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;

    const std::set<int64_t> sent = SentLocalTimes(work.Read("truth.json"));
    const auto shown = e2e::TelegramLines(run.Out, 0);
    // The ring of ten readings averages in single precision: far from the
    // true time its mean is only as fine as a float there. A sound card whose
    // clock is off moves the replay's clock with it.
    const bool drifting = std::find(c.Extra.begin(), c.Extra.end(), "--drift") != c.Extra.end();
    const double tolerance =
        0.003 + std::fabs(c.ClockOffset) * 2e-7 + (drifting ? 2e-4 * c.Seconds : 0);
    for (const auto& t : shown) {
        EXPECT_EQ(sent.count(t.ShownLocal), 1u)
            << "a time that was never sent: " << platform::SplitUtc(t.ShownLocal).Hour << ":"
            << platform::SplitUtc(t.ShownLocal).Minute << ":"
            << platform::SplitUtc(t.ShownLocal).Second;
        EXPECT_NEAR(t.Dt, c.ClockOffset + ChainLag, tolerance);
    }
    const std::set<int64_t> sentUtc = e2e::SentUtc(work.Read("truth.json"));
    const auto measured = e2e::DtLog(work.Read("dt.txt"));
    for (const auto& m : measured) {
        EXPECT_EQ(sentUtc.count(m.TelegramUtc), 1u) << "measured a time that was never sent";
        EXPECT_NEAR(m.Dt, c.ClockOffset + ChainLag, tolerance);
    }
    if (c.AtLeast < 0)
        EXPECT_TRUE(measured.empty());
    else
        EXPECT_GE(static_cast<int>(measured.size()), c.AtLeast) << "of " << sent.size();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WeakSignal,
    ::testing::Values(
        // Noise alone (the tone 30 dB below it) on each telegram dial.
        WeakCase{
            "Noise136000", 136000, "2026-12-15T10:00:00Z", 300, -30, 0, {"--level", "-60"}, -1},
        WeakCase{
            "Noise135500", 135500, "2026-12-15T10:00:00Z", 300, -30, 0, {"--level", "-60"}, -1},
        WeakCase{
            "Noise135000", 135000, "2026-12-15T10:00:00Z", 300, -30, 0, {"--level", "-60"}, -1},
        // A cold start at 0 dB, where the character receiver decodes nothing.
        WeakCase{"ColdStart", 136000, "2026-12-15T10:00:00Z", 180, 0, 0, {}, 14},
        // The PC clock far off: the decoder never looks at it.
        WeakCase{"OneHourAhead", 136000, "2026-12-15T10:00:00Z", 150, 0, 3600, {}, 10},
        WeakCase{"ThirteenHoursBehind", 136000, "2026-12-15T10:00:00Z", 150, 0, -46800, {}, 10},
        WeakCase{"OneDayAhead", 136000, "2026-12-15T10:00:00Z", 150, 0, 86400, {}, 10},
        WeakCase{"OneYearBehind", 136000, "2026-12-15T10:00:00Z", 150, 0, -31536000, {}, 10},
        // Other frames between the time telegrams, clicks, a mistuned receiver.
        WeakCase{"Traffic", 136000, "2026-12-15T10:00:00Z", 150, 0, 2.5, {"--traffic"}, 10},
        WeakCase{"Impulses",
                 136000,
                 "2026-12-15T10:00:00Z",
                 150,
                 0,
                 0,
                 {"--impulses", "2", "--level", "-35"},
                 10},
        WeakCase{"FiveHzHigh", 136000, "2026-12-15T10:00:00Z", 150, 0, 0, {"--df", "5"}, 8},
        WeakCase{"FiveHzLow", 136000, "2026-12-15T10:00:00Z", 150, 0, 0, {"--df", "-5"}, 8},
        // Summer time begins and ends: the hour and the flag change between telegrams.
        WeakCase{"SummerTimeBegins", 136000, "2026-03-29T00:58:00Z", 240, 0, 0, {}, 14},
        WeakCase{"SummerTimeEnds", 136000, "2026-10-25T00:58:00Z", 240, 0, 0, {}, 14},
        // Minute 22 and hour 22 (0x16, the end character).
        WeakCase{"MinuteAndHour22", 136000, "2026-12-15T21:21:00Z", 150, 0, 0, {}, 10},
        // The other dials, each with its own tones.
        WeakCase{"Dial135500", 135500, "2026-07-01T12:00:00Z", 150, 0, -7, {}, 10},
        WeakCase{"Dial135000", 135000, "2026-07-01T12:00:00Z", 150, 0, 7, {}, 10},
        // A first fix at -8 dB within five minutes, the PC clock a day off.
        WeakCase{"ColdStartMinus8",
                 136000,
                 "2026-09-17T03:12:00Z",
                 300,
                 -8,
                 86400,
                 {"--level", "-30"},
                 1},
        // New Year and a sound card 200 ppm off at -6 dB.
        WeakCase{
            "NewYearMinus6", 136000, "2026-12-31T22:57:00Z", 300, -6, 0, {"--level", "-30"}, 3},
        WeakCase{"Drift200ppm",
                 136000,
                 "2026-05-04T10:00:00Z",
                 300,
                 -6,
                 0,
                 {"--level", "-30", "--drift", "200"},
                 3},
        // Frames of a time telegram's shape that state no time, in the
        // telegrams' places or at random moments between them.
        WeakCase{"NotTimeEvery10s",
                 136000,
                 "2026-12-15T10:00:00Z",
                 300,
                 10,
                 0,
                 {"--slots", "other"},
                 -1},
        WeakCase{"NotTimeAtRandom",
                 136000,
                 "2026-12-15T10:00:00Z",
                 300,
                 -4,
                 0,
                 {"--slots", "none", "--traffic", "--level", "-30"},
                 -1}),
    [](const ::testing::TestParamInfo<WeakCase>& info) { return std::string(info.param.Name); });

// Off, whether in the settings file or on the command line, the program is
// what it was without the decoder: these lines are the character receiver's
// own on a signal where the weak decoder would find more.
TEST(WeakDecoderSwitch, OffLeavesTheReceiverAsItWasAndOnOverridesTheFile) {
    Workspace work;
    ASSERT_EQ(
        work.Run(HORAVEX_GEN_BIN, {"--dial", "136000", "--start", "2026-12-15T10:00:00Z",
                                   "--duration", "120", "--snr", "6", "--traffic", "--impulses",
                                   "0.5", "--level", "-30", "--seed", "5", "--out", "signal.wav"})
            .ExitStatus,
        0);
    const std::vector<std::string> receiverAlone = {
        "2026-12-15T10:00:23.700Z TLG#2: 15/12/2026 11:00:22 dT=1.508s (1/3)",
        "2026-12-15T10:00:28.800Z TLG#12: L=8",
        "2026-12-15T10:00:43.700Z TLG#4: 15/12/2026 11:00:42 dT=1.508s (2/3)",
        "2026-12-15T10:01:03.700Z TLG#6: L=10 (CRC BD)",
        "2026-12-15T10:01:42.191Z  ",
        "2026-12-15T10:01:42.191Z TLG#10: 15/12/2026 11:01:42 dT=1.509s (0/3)",
    };
    const std::string file = "[FILE]\r\nWRITE_DT_TO_FILE=1\r\n[DATA]\r\nWEAK_DECODER=0\r\n";
    const std::vector<std::string> replay = {
        "--headless", "--input", "signal.wav", "--clock-offset", "1.5", "--config", "horavex.INI"};

    work.WriteFile("horavex.INI", file);
    e2e::Result run = work.Run(HORAVEX_BIN, replay);
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(run.Out, receiverAlone);
    EXPECT_EQ(Lines(work.Read("dt.txt")).size(), 3u);

    std::vector<std::string> off = replay;
    off.insert(off.end(), {"--weak-decoder", "off"});
    work.WriteFile("horavex.INI", "[FILE]\r\nWRITE_DT_TO_FILE=1\r\n");
    run = work.Run(HORAVEX_BIN, off);
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(run.Out, receiverAlone);
    EXPECT_EQ(work.Read("horavex.INI").find("WEAK_DECODER"), std::string::npos)
        << "the option is not written";

    std::vector<std::string> on = replay;
    on.insert(on.end(), {"--weak-decoder", "on"});
    work.WriteFile("horavex.INI", file);
    run = work.Run(HORAVEX_BIN, on);
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_GT(e2e::TelegramLines(run.Out, 1).size(), 8u);
    EXPECT_NE(work.Read("horavex.INI").find("WEAK_DECODER=0\r\n"), std::string::npos);

    run = work.Run(HORAVEX_BIN, {"--weak-decoder", "maybe"});
    EXPECT_EQ(run.ExitStatus, 2);
}

#endif  // HORAVEX_BIN
