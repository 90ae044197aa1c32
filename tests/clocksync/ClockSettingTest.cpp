// The clock setting: its three conditions, the millisecond carry, the check
// of the time read back, the restart of the statistics and the TimeLog line.
#include <gtest/gtest.h>

#include <vector>

#include "clocksync/ClockSetting.h"
#include "config/Logs.h"
#include "platform/LocalTime.h"
#include "platform/RecordingDisplay.h"
#include "tests/support/RecordingLog.h"

namespace {

using clocksync::ClockSetting;
using clocksync::CorrectTime;
using clocksync::Measurement;
using platform::UtcTime;

const int64_t T0 = platform::UtcFromFields(2026, 1, 15, 11, 0, 2);

// A clock whose setting may fail and whose reading after a setting may be
// off by a chosen amount.
class FakeClock final : public platform::SystemClock {
  public:
    UtcTime Now() const override { return Current; }
    bool Set(UtcTime t) override {
        SetTo.push_back(t);
        if (Settable)
            Current = UtcTime::FromNanoseconds(t.AsNanoseconds() + ReadBackSkewNs);
        return Settable;
    }
    int64_t MonotonicCount() const override { return 0; }
    int64_t MonotonicFrequency() const override { return 1'000'000'000; }

    UtcTime Current{T0 + 7, 0};
    bool Settable = true;
    int64_t ReadBackSkewNs = 0;
    std::vector<UtcTime> SetTo;
};

struct Rig {
    config::Settings Settings{"/nonexistent/horavex-clock-test.ini"};
    platform::RecordingDisplay Display;
    FakeClock Clock;
    support::RecordingLog Log;
    clocksync::OffsetMeasurement Offset{Settings, Display, Clock, Log};
    ClockSetting Setting{Settings, Display, Clock, Log, Offset};

    Rig() {
        Settings.ENABLE = true;
        Settings.COUNT_DT_EQUAL = 3;
        Settings.DtTolerance.Load(0.1, false);
        Offset.SetStationDelay(0.1);
        Agree(3);
    }
    // The agreement count at `count`: one whole-second offset that disagrees
    // with the last, then `count` that agree with it.
    void Agree(int count) {
        const int32_t other = Offset.LastWholeSeconds() + 1;
        for (int i = 0; i <= count; ++i)
            Offset.CountWholeSecond(other);
    }
    const char* Run(double dt, double sndDelay = 0.05) {
        Measurement m;
        m.Dt = dt;
        m.RawDt = dt;
        m.SndDelay = sndDelay;
        return Setting.Run(T0, m);
    }
};

TEST(ClockSettingTest, MillisecondCarry) {
    struct Case {
        double StationDelay, SndDelay;
        int64_t Seconds;
        int Ms;
    };
    const Case cases[] = {
        {0.1, 0.0509, T0, 150},    // truncated
        {-2, 0.05, T0 - 2, 50},    // carried up twice
        {0.9, 0.1, T0 + 1, 0},     // exactly a second
        {0.12, 0.95, T0 + 1, 70},  // past a second
        {-0.001, 0, T0 - 1, 999}, {0, 0, T0, 0},
    };
    for (const Case& c : cases) {
        const auto t = CorrectTime(T0, c.StationDelay, c.SndDelay);
        EXPECT_EQ(t.Seconds, c.Seconds) << c.StationDelay << " " << c.SndDelay;
        EXPECT_EQ(t.Milliseconds, c.Ms) << c.StationDelay << " " << c.SndDelay;
    }
}

TEST(ClockSettingTest, ConditionsAtTheirEdges) {
    struct Case {
        const char* Name;
        bool Enable;
        int Agree;
        double Dt;
        bool Sets;
    };
    const Case cases[] = {
        {"all three hold", true, 3, 0.2, true},
        {"count equal to COUNT_DT_EQUAL", true, 3, -0.2, true},
        {"one count short", true, 2, 0.2, false},
        {"dT equal to the tolerance", true, 5, 0.1, false},
        {"dT just over", true, 5, 0.1000001, true},
        {"correction disabled", false, 9, 5.0, false},
    };
    for (const Case& c : cases) {
        Rig r;
        r.Settings.ENABLE = c.Enable;
        r.Agree(c.Agree);
        const char* result = r.Run(c.Dt);
        EXPECT_EQ(result != nullptr, c.Sets) << c.Name;
        EXPECT_EQ(r.Clock.SetTo.size(), c.Sets ? 1u : 0u) << c.Name;
        EXPECT_EQ(r.Log.Corrections.size(), c.Sets ? 1u : 0u) << c.Name;
    }
}

// The whole time read back is compared with the time set: a read-back in the
// next second is no error (only the milliseconds were once compared).
TEST(ClockSettingTest, ReadBackCheck) {
    struct Case {
        const char* Name;
        bool Settable;
        int64_t SkewNs;
        const char* Result;
    };
    const Case cases[] = {
        {"set right", true, 0, " "},
        {"995 ms set, 3 ms of the next second read", true, 8'000'000, " "},
        {"10 ms later", true, 10'000'000, " "},
        {"11 ms later", true, 11'000'000, "MILLISECONDS ERROR!"},
        {"11 ms earlier", true, -11'000'000, "MILLISECONDS ERROR!"},
        {"a whole second off", true, 1'000'000'000, "MILLISECONDS ERROR!"},
        {"refused", false, 0, "ERROR: TIME NOT SET!"},
    };
    for (const Case& c : cases) {
        Rig r;
        r.Clock.Settable = c.Settable;
        r.Clock.ReadBackSkewNs = c.SkewNs;
        const char* result = r.Run(0.5, 0.895);  // sets x.995
        ASSERT_NE(result, nullptr);
        EXPECT_STREQ(result, c.Result) << c.Name;
        ASSERT_EQ(r.Clock.SetTo.size(), 1u);
        EXPECT_EQ(r.Clock.SetTo[0], (UtcTime{T0, 995'000'000})) << c.Name;
        EXPECT_EQ(r.Display.StatusLines(), std::vector<std::string>{c.Result}) << c.Name;
        ASSERT_EQ(r.Log.Corrections.size(), 1u);
        EXPECT_EQ(r.Log.Corrections[0].Result, c.Result) << c.Name;
    }
}

TEST(ClockSettingTest, RestartsTheStatisticsAndLogsTheTimeSet) {
    Rig r;
    // Fourteen readings spread by 20 ms: the ring full, its position at 4.
    for (int i = 0; i < 14; ++i) {
        r.Clock.Current = UtcTime{T0 + 10 * i, i % 2 ? 280'000'000 : 320'000'000};
        r.Offset.Measure(T0 + 10 * i, r.Clock.Current.Seconds, clocksync::AudioTiming{});
    }
    ASSERT_EQ(r.Offset.RingPosition(), 4);
    ASSERT_EQ(r.Offset.RingCountdown(), 0);
    const double sigma = r.Offset.Sigma();
    ASSERT_NEAR(sigma, 0.02, 1e-6);
    ASSERT_GE(r.Offset.Agreeing(), 3);
    r.Offset.SetStationDelay(-2);
    r.Clock.Current = UtcTime{T0 + 7, 0};
    r.Settings.DtTolerance.Load(0.05, false);
    r.Run(-0.3456, 0.05);
    EXPECT_EQ(r.Offset.Agreeing(), 0);
    EXPECT_EQ(r.Offset.RingPosition(), 0);
    EXPECT_EQ(r.Offset.RingCountdown(), 10);
    EXPECT_EQ(r.Offset.Ring(), (std::array<double, 10>{}));
    EXPECT_EQ(r.Offset.Sigma(), sigma);

    ASSERT_EQ(r.Log.Corrections.size(), 1u);
    const auto& line = r.Log.Corrections[0];
    const auto expected = platform::SplitUtc(T0 - 2);
    EXPECT_EQ(line.TimeSet.Year, expected.Year);
    EXPECT_EQ(line.TimeSet.Hour, expected.Hour);
    EXPECT_EQ(line.TimeSet.Minute, expected.Minute);
    EXPECT_EQ(line.TimeSet.Second, 0);
    EXPECT_DOUBLE_EQ(line.Dt, -0.3456);
    EXPECT_DOUBLE_EQ(line.Tolerance, 0.05);
    ASSERT_EQ(r.Clock.SetTo.size(), 1u);
    EXPECT_EQ(r.Clock.SetTo[0], (UtcTime{T0 - 2, 50'000'000}));
    // As the TimeLog gets it: the whole seconds of the time set, in UTC.
    EXPECT_EQ(config::lines::TelegramCorrection(line.TimeSet, line.Dt, line.Tolerance, line.Result),
              "TIME CORRECTION: 15/01/2026 11:00:00 UTC dT=-0.346s dT_tol=0.0500s  \n");
}

}  // namespace
