// A time on the air that leaves the timeline: one telegram off it between a
// strong stretch and a weak one, or the time on the air jumping where the
// signal fades. Whatever the offset and the SNR, every telegram handed on
// states a time that was sent, and the clock is only ever set to one.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "Programs.h"

#ifdef HORAVEX_BIN

namespace {

using e2e::Workspace;

constexpr double ClockOffset = 2.5;  // the virtual PC clock runs ahead by this much
constexpr double ChainLag = 0.0086;

struct OffCase {
    const char* Name;
    bool Jump;    // else one telegram off the timeline
    int64_t By;   // seconds
    double Snr;   // after the strong stretch
    int AtLeast;  // telegrams measured in the weak stretch
};

void PrintTo(const OffCase& c, std::ostream* os) {
    *os << c.Name;
}

class OffTheTimeline : public ::testing::TestWithParam<OffCase> {};

}  // namespace

TEST_P(OffTheTimeline, OnlyTimesThatWereSentAndNoWrongCorrection) {
    const OffCase& c = GetParam();
    Workspace work;
    // 60 s at 20 dB, the telegram that starts 61.2 s in strong and off the
    // timeline (or the first one after the jump, already weak), then the SNR given.
    const std::vector<std::string> gen = {"--dial",
                                          "136000",
                                          "--start",
                                          "2026-12-15T10:00:00Z",
                                          "--duration",
                                          "300",
                                          "--snr",
                                          "20",
                                          "--change-at",
                                          c.Jump ? "61" : "63",
                                          "--snr-after",
                                          std::to_string(c.Snr),
                                          c.Jump ? "--jump-at" : "--odd-at",
                                          "60",
                                          c.Jump ? "--jump-by" : "--odd-by",
                                          std::to_string(c.By),
                                          "--seed",
                                          "5",
                                          "--truth",
                                          "truth.json",
                                          "--out",
                                          "signal.wav"};
    ASSERT_EQ(work.Run(HORAVEX_GEN_BIN, gen).ExitStatus, 0);
    work.WriteFile("horavex.INI",
                   "[TIME_CORRECTION]\r\nENABLE=1\r\n[FILE]\r\nWRITE_DT_TO_FILE=1\r\n");
    const e2e::Result run = work.ReplaySignal(ClockOffset);
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;

    const std::set<int64_t> sent = e2e::SentUtc(work.Read("truth.json"));
    const auto measured = e2e::DtLog(work.Read("dt.txt"));
    for (const auto& m : measured) {
        EXPECT_EQ(sent.count(m.TelegramUtc), 1u)
            << "a time that was never sent: " << platform::SplitUtc(m.TelegramUtc).Hour << ":"
            << platform::SplitUtc(m.TelegramUtc).Minute << ":"
            << platform::SplitUtc(m.TelegramUtc).Second;
    }
    for (const auto& t : e2e::TelegramLines(run.Out, 1))
        EXPECT_EQ(sent.count(t.NamedUtc), 1u) << "shown, never sent";
    // Six telegrams in the strong stretch, the odd one too when it is strong.
    EXPECT_GE(static_cast<int>(measured.size()), 6 + (c.Jump ? 0 : 1) + c.AtLeast);

    // The first correction sets the clock right; a later one only follows
    // the air's jump, once enough telegrams of it agree.
    const auto corrections = e2e::Corrections(work.Read("TimeLog.txt"));
    ASSERT_GE(corrections.size(), 1u);
    EXPECT_NEAR(corrections[0], ClockOffset + ChainLag, 0.002);
    for (size_t i = 1; i < corrections.size(); ++i) {
        EXPECT_TRUE(c.Jump) << "corrected by " << corrections[i];
        EXPECT_NEAR(corrections[i], -static_cast<double>(c.By), 0.002);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OffTheTimeline,
    ::testing::Values(
        OffCase{"OddTenSecondsAhead", false, 10, -8, 8},
        OffCase{"OddTenSecondsBehind", false, -10, -8, 8},
        OffCase{"OddMinuteAhead", false, 60, -8, 8}, OffCase{"OddMinuteBehind", false, -60, -3, 12},
        OffCase{"OddHourAhead", false, 3600, 0, 14}, OffCase{"OddHourBehind", false, -3600, -8, 8},
        OffCase{"OddDayAhead", false, 86400, -3, 12}, OffCase{"OddDayBehind", false, -86400, -8, 8},
        OffCase{"JumpTenSecondsAhead", true, 10, -8, 4},
        OffCase{"JumpTenSecondsBehind", true, -10, -3, 8},
        OffCase{"JumpMinuteAhead", true, 60, -8, 4}, OffCase{"JumpMinuteBehind", true, -60, 0, 12},
        OffCase{"JumpHourAhead", true, 3600, -3, 8}, OffCase{"JumpHourBehind", true, -3600, -8, 4},
        OffCase{"JumpDayAhead", true, 86400, 0, 12}, OffCase{"JumpDayBehind", true, -86400, -8, 4}),
    [](const ::testing::TestParamInfo<OffCase>& info) { return std::string(info.param.Name); });

#endif  // HORAVEX_BIN
