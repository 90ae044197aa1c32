// dT from a virtual clock: the audio path delay, the ring, agreement, the
// state of the PC time read-out and the automatic tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "clocksync/OffsetMeasurement.h"
#include "platform/LocalTime.h"
#include "platform/RecordingDisplay.h"
#include "platform/VirtualClock.h"
#include "tests/support/RecordingLog.h"

namespace {

using clocksync::AudioTiming;
using clocksync::Measurement;
using clocksync::OffsetMeasurement;
using platform::Readout;
using platform::State;
using platform::UtcTime;

constexpr int64_t Ns = 1'000'000'000;
const int64_t T0 = platform::UtcFromFields(2026, 1, 15, 11, 0, 2);

struct Rig {
    config::Settings Settings{"/nonexistent/horavex-clock-test.ini"};
    platform::RecordingDisplay Display;
    platform::VirtualClock Clock{UtcTime{T0, 0}};
    support::RecordingLog Log;
    OffsetMeasurement Offset{Settings, Display, Clock, Log};

    Rig() {
        Offset.SetStationDelay(0);
        Settings.DtTolerance.Load(0.1, true);
    }
    // A telegram stating `utc`, measured on a PC clock `dtNs` ahead of it,
    // with no audio path delay.
    Measurement At(int64_t utc, int64_t dtNs) {
        Clock.SetBase(UtcTime{utc, 0});
        Clock.SetOffsetNs(dtNs);
        AudioTiming audio;
        audio.Pos = 0;
        audio.CaptureTimeNs = Clock.MonotonicCount();
        return Offset.Measure(utc, Clock.Now().Seconds, audio);
    }
    // Ten readings alternating +sigma and -sigma: the ring's spread is sigma.
    void Spread(double sigma) {
        if (sigma == 0)
            return;
        for (int i = 0; i < OffsetMeasurement::RingSize; ++i)
            At(T0 + 10 * i, std::llround((i % 2 ? -sigma : sigma) * 1e9));
    }
    std::vector<State> PcTimeStates() const {
        std::vector<State> out;
        for (const auto& c : Display.Snapshot())
            if (c.Target == Readout::PcTime && c.What == platform::Property::State)
                out.push_back(static_cast<State>(c.Value));
        return out;
    }
};

TEST(OffsetMeasurementTest, IntervalFromAMultipleOfTenSeconds) {
    struct Case {
        double Ms, Expected;
    };
    for (const Case& c : {Case{10300, 300}, Case{9000, 0}, Case{9000.5, 0}, Case{500, 500},
                          Case{20400, 400}, Case{9999.5, -0.5}, Case{10500.5, 0}}) {
        EXPECT_DOUBLE_EQ(OffsetMeasurement::PrecTimerDelta(c.Ms), c.Expected) << c.Ms;
    }
}

TEST(OffsetMeasurementTest, IntervalOnTheMonotonicCounter) {
    Rig r;
    r.Settings.WRITE_DT_TO_FILE = true;
    r.Offset.ThreadStart(r.Clock.MonotonicFrequency(), r.Clock.MonotonicCount());
    // Intervals after the thread's start; the PC clock's offset (and its
    // setting) never moves the counter.
    const struct {
        int64_t AfterNs;
        int64_t OffsetNs;
        double Expected;
    } steps[] = {{10'300'000'000, 0, 300},
                 {20'400'000'000, 5 * Ns, 400},
                 {9'000'000'000, 0, 0},
                 {9'999'000'000, -3 * Ns, -1}};
    for (const auto& s : steps) {
        r.Clock.AdvanceBase(s.AfterNs);
        r.Clock.SetOffsetNs(s.OffsetNs);
        r.Offset.Measure(T0, r.Clock.Now().Seconds, AudioTiming{});
    }
    ASSERT_EQ(r.Log.DtLines.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(r.Log.DtLines[i].PrecTimerDeltaMs, steps[i].Expected, 1e-6) << i;
}

// Both ways of knowing when the telegram ended: the samples still queued, or
// the capture time of the block. On a replay they agree.
TEST(OffsetMeasurementTest, SoundDelay) {
    struct Case {
        int Pos, R;
        double Expected;
    };
    for (const Case& c : {Case{1199, 0, 1.0 / 12000}, Case{0, 0, 0.1}, Case{600, 2400, 0.25}}) {
        Rig r;
        AudioTiming audio;
        audio.Pos = c.Pos;
        audio.FramesWaiting = platform::Frames{c.R};
        const Measurement m = r.Offset.Measure(T0, T0, audio);
        EXPECT_NEAR(m.SndDelay, c.Expected, 1e-12) << c.Pos;

        // The block's first frame captured (R + 1200) samples before now.
        Rig q;
        audio.CaptureTimeNs =
            q.Clock.MonotonicCount() - static_cast<int64_t>(c.R + 1200) * Ns / 12000;
        audio.FramesWaiting = platform::Frames{999'999};  // not used with a capture time
        EXPECT_NEAR(q.Offset.Measure(T0, T0, audio).SndDelay, c.Expected, 1e-9) << c.Pos;
    }
}

// Seconds and fraction from one reading, at the clock's full resolution.
TEST(OffsetMeasurementTest, DtFromOneFullResolutionReading) {
    for (int64_t offset : {int64_t{5'999'600'000}, int64_t{-1}, int64_t{999'999'999},
                           int64_t{-2'000'000'001}, int64_t{123'456}}) {
        Rig r;
        r.Offset.SetStationDelay(0.1);
        r.Clock.SetBase(UtcTime{T0, 0});
        r.Clock.SetOffsetNs(offset);
        AudioTiming audio;
        audio.Pos = 600;  // 50 ms before now
        const Measurement m = r.Offset.Measure(T0 - 0, r.Clock.Now().Seconds, audio);
        EXPECT_NEAR(m.Dt, offset * 1e-9 - 0.1 - 0.05, 1e-9) << offset;
        EXPECT_NEAR(m.RawDt, m.Dt, 0);
    }
}

TEST(OffsetMeasurementTest, RingSmoothingAndReset) {
    struct Case {
        double Spread;  // readings alternate +Spread and -Spread around 0
        bool Smoothed;
        bool Reset;
        double Sigma;
    };
    const Case cases[] = {
        {0.4, true, false, 0.4},
        {0.5, false, false, 0.5},  // exactly 0.5: the raw reading stays
        {1.0, false, false, 1.0},  // exactly 1.0: no reset
        {1.25, false, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Spread);
        Rig r;
        Measurement m;
        for (int i = 0; i < 10; ++i) {
            const double dt = i % 2 ? -c.Spread : c.Spread;
            m = r.At(T0 + 10 * i, static_cast<int64_t>(dt * 1e9));
            if (i < 9) {
                EXPECT_EQ(r.Offset.Sigma(), 0);
                EXPECT_EQ(m.Dt, m.RawDt);
            }
        }
        EXPECT_DOUBLE_EQ(m.RawDt, -c.Spread);
        EXPECT_NEAR(m.Dt, c.Smoothed ? 0.0 : -c.Spread, 1e-7);
        EXPECT_NEAR(r.Offset.Sigma(), c.Sigma, 1e-7);
        EXPECT_EQ(r.Offset.RingCountdown(), c.Reset ? 10 : 0);
        EXPECT_EQ(r.Offset.RingPosition(), 0);
        if (c.Reset) {
            EXPECT_EQ(r.Offset.Ring(), (std::array<double, 10>{}));
        }

        // From the tenth on, every reading evaluates the ring.
        if (!c.Reset) {
            m = r.At(T0 + 100, static_cast<int64_t>(c.Spread * 1e9));
            EXPECT_EQ(r.Offset.RingPosition(), 1);
        }
    }
}

// A restart (clock set, long-wave dial chosen) keeps DtSigma.
TEST(OffsetMeasurementTest, RestartKeepsTheSpread) {
    Rig r;
    for (int i = 0; i < 10; ++i)
        r.At(T0 + 10 * i, i % 2 ? 10'000'000 : -10'000'000);
    ASSERT_GT(r.Offset.Sigma(), 0);
    const double sigma = r.Offset.Sigma();
    r.Offset.RestartStatistics();
    EXPECT_EQ(r.Offset.Agreeing(), 0);
    EXPECT_EQ(r.Offset.RingPosition(), 0);
    EXPECT_EQ(r.Offset.RingCountdown(), 10);
    EXPECT_EQ(r.Offset.Ring(), (std::array<double, 10>{}));
    EXPECT_EQ(r.Offset.Sigma(), sigma);
}

TEST(OffsetMeasurementTest, AgreementWithinTwoSeconds) {
    struct Case {
        int64_t Second;  // WholeDt of the second telegram
        int Count;
    };
    for (const Case& c : {Case{5, 2}, Case{7, 2}, Case{3, 2}, Case{8, 0}, Case{2, 0}}) {
        Rig r;
        r.At(T0, 5 * Ns);  // WholeDt 5 against LastWholeDt 0: count 0
        EXPECT_EQ(r.Offset.Agreeing(), 0);
        r.At(T0 + 10, 5 * Ns);
        r.At(T0 + 20, c.Second * Ns);
        EXPECT_EQ(r.Offset.Agreeing(), c.Count) << c.Second;
        EXPECT_EQ(r.Offset.LastWholeSeconds(), c.Second);
    }
}

// A telegram decades off must not wrap WholeDt into agreement.
TEST(OffsetMeasurementTest, HugeOffsetsSaturate) {
    Rig r;
    const int64_t far = platform::UtcFromFields(2123, 12, 31, 0, 0, 0);
    const Measurement m = r.Offset.Measure(far, T0, AudioTiming{});
    EXPECT_EQ(m.WholeDt, INT32_MIN);
}

TEST(OffsetMeasurementTest, PcTimeStateAgainstTheTolerance) {
    Rig r;
    r.Settings.DtTolerance.SetFixed(0.25);
    r.At(T0, 250'000'000);
    r.At(T0 + 10, 249'000'000);
    r.At(T0 + 20, -250'000'000);
    EXPECT_EQ(r.PcTimeStates(),
              (std::vector<State>{State::Disagrees, State::Agrees, State::Disagrees}));
}

TEST(OffsetMeasurementTest, AutomaticTolerance) {
    struct Case {
        bool Automatic;
        double Sigma;
        double Tolerance;
        const char* Caption;  // nullptr: none
    };
    const Case cases[] = {
        {true, 0.001, 0.01, "dT tolerance=10.0 ms"},
        {true, 0.3, 1.0, "dT tolerance=1000.0 ms"},
        {true, 0.004, 0.02, "dT tolerance=20.0 ms"},
        {false, 0.3, 0.05, "dT tolerance=50.0 ms"},
        {true, 0.0, 0.05, nullptr},
    };
    for (const Case& c : cases) {
        Rig r;
        r.Settings.DtTolerance.Load(0.05, c.Automatic);
        r.Spread(c.Sigma);
        r.Offset.UpdateTolerance();
        // The spread is measured in single precision.
        EXPECT_NEAR(r.Settings.DtTolerance.Value(), c.Tolerance, 1e-7) << c.Sigma;
        std::vector<std::string> captions;
        for (const auto& d : r.Display.Snapshot())
            if (d.Target == Readout::DtTolerance)
                captions.emplace_back(d.Text());
        EXPECT_EQ(captions,
                  c.Caption ? std::vector<std::string>{c.Caption} : std::vector<std::string>{});
    }
}

// The menu's fixed choice wins over the automatic rule that runs after it.
TEST(OffsetMeasurementTest, FixedChoiceWinsOverTheAutomaticRule) {
    Rig r;
    r.Settings.DtTolerance.Load(0.1, true);
    r.Spread(0.004);
    r.Settings.DtTolerance.SetFixed(0.3);
    r.Offset.UpdateTolerance();
    EXPECT_DOUBLE_EQ(r.Settings.DtTolerance.Value(), 0.3);
    EXPECT_EQ(r.Display.Snapshot().back().Text(), "dT tolerance=300.0 ms");
}

TEST(OffsetMeasurementTest, DtLogLine) {
    Rig r;
    r.At(T0, 1'000'000);
    EXPECT_TRUE(r.Log.DtLines.empty());
    r.Settings.WRITE_DT_TO_FILE = true;
    r.At(T0 + 10, 1'500'000);
    ASSERT_EQ(r.Log.DtLines.size(), 1u);
    const auto& line = r.Log.DtLines[0];
    EXPECT_EQ(line.TelegramTime.Hour, 11);
    EXPECT_EQ(line.TelegramTime.Second, 12);
    EXPECT_EQ(line.TelegramTime.Day, 15);
    EXPECT_NEAR(line.Dt, 0.0015, 1e-12);
    EXPECT_NEAR(line.SndDelayMs, 0, 1e-9);
}

}  // namespace
