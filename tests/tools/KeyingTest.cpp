// RWM's keyed tone, and the impairments laid over any signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/UtcText.h"
#include "tools/SignalGen.h"

namespace tools {
namespace {

using Intervals = std::vector<std::pair<double, double>>;

// Seconds from the start during which the tone sounds; silence is exact zero.
Intervals ToneIntervals(const std::vector<float>& x, double rate) {
    Intervals on;
    long first = -1, last = -10;
    for (long i = 0; i < long(x.size()); ++i) {
        if (x[size_t(i)] == 0.0f)
            continue;
        if (i - last > 3) {  // a zero of the sine itself is no gap
            if (first >= 0)
                on.push_back({first / rate, (last + 1) / rate});
            first = i;
        }
        last = i;
    }
    if (first >= 0)
        on.push_back({first / rate, (last + 1) / rate});
    return on;
}

Intervals Pulses(std::initializer_list<double> starts, double length, double shift = 0) {
    Intervals out;
    for (double s : starts)
        out.push_back({s + shift, s + shift + length});
    return out;
}

Intervals Join(std::initializer_list<Intervals> parts) {
    Intervals out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(RwmKeying, PulsesAndCycle) {
    struct Case {
        const char* Start;
        double Seconds;
        bool Schedule;
        double DelayMs;
        Intervals Expected;
    };
    const auto tenHz = [](double at) {
        return Pulses({at + 0.1, at + 0.2, at + 0.3, at + 0.4, at + 0.5, at + 0.6, at + 0.7,
                       at + 0.8, at + 0.9},
                      0.02);
    };
    const Case cases[] = {
        // 100 ms every second, 500 ms on the minute, late by the delay.
        {"2026-01-01T00:00:58Z", 4, false, 0,
         Join({Pulses({0, 1}, 0.1), Pulses({2}, 0.5), Pulses({3}, 0.1)})},
        {"2026-01-01T00:00:58Z", 4, false, 35,
         Join({Pulses({0, 1}, 0.1, 0.035), Pulses({2}, 0.5, 0.035), Pulses({3}, 0.1, 0.035)})},
        // The carrier ends at 7:55 of the half hour.
        {"2026-01-01T00:37:50Z", 10, true, 0, {{0, 5}}},
        // Identification: R W M in Morse, 100 ms dots.
        {"2026-01-01T00:09:00Z",
         3.65,
         true,
         0,
         {{0, 0.1},
          {0.2, 0.5},
          {0.6, 0.7},
          {1.0, 1.1},
          {1.2, 1.5},
          {1.6, 1.9},
          {2.2, 2.5},
          {2.6, 2.9},
          {3.6, 3.65}}},
        // Second pulses from minute 10, with DUT1 pulses in seconds 1 to 8.
        {"2026-01-01T00:10:00Z", 3, true, 0,
         Join({Pulses({0}, 0.5), Pulses({1, 1.2, 2, 2.2}, 0.1)})},
        {"2026-01-01T00:10:08Z", 2, true, 0, Pulses({0, 0.2, 1}, 0.1)},
        // Off from 19:55; 10 Hz pulses from minute 20.
        {"2026-01-01T00:19:54Z", 7, true, 0,
         Join({Pulses({0}, 0.1), Pulses({6}, 0.5), Pulses({6.6, 6.7, 6.8, 6.9}, 0.02)})},
        {"2026-01-01T00:20:01Z", 1, true, 0, Join({Pulses({0}, 0.04), tenHz(0)})},
        // Off from 29:55, carrier again from the half hour.
        {"2026-01-01T00:29:54Z", 7, true, 0, Join({Pulses({0}, 0.04), tenHz(0), {{6, 7}}})},
    };
    for (const auto& c : cases) {
        GenOptions o;
        o.Dial = 9995;
        o.Start = platform::ParseUtc(c.Start).value();
        o.DurationSeconds = c.Seconds;
        o.Schedule = c.Schedule;
        o.DelayMs = c.DelayMs;
        SignalGenerator g(o);
        const auto on = ToneIntervals(g.RenderAll(), o.Rate);
        SCOPED_TRACE(c.Start);
        ASSERT_EQ(on.size(), c.Expected.size());
        for (size_t i = 0; i < on.size(); ++i) {
            EXPECT_NEAR(on[i].first, c.Expected[i].first, 1.5 / o.Rate) << i;
            EXPECT_NEAR(on[i].second, c.Expected[i].second, 1.5 / o.Rate) << i;
        }
    }
}

// Minute markers are listed only where the station sends second pulses.
TEST(RwmKeying, MinutesListedInThePulseSegments) {
    GenOptions o;
    o.Dial = 9995;
    o.Schedule = true;
    o.Start = platform::ParseUtc("2026-01-01T00:00:00Z").value();
    o.DurationSeconds = 3600;
    SignalGenerator g(o);
    std::vector<int> minutes;
    for (const auto& t : g.Transmissions()) {
        EXPECT_EQ(t.What, Transmission::Kind::Minute);
        EXPECT_EQ(t.StatedUtc % 60, 0);
        EXPECT_NEAR(t.EndSeconds - t.StartSeconds, 0.5, 1e-9);
        minutes.push_back(int((t.StatedUtc - o.Start.Seconds) / 60));
    }
    std::vector<int> expected;
    for (int m = 0; m < 60; ++m)
        if (m % 30 >= 10)
            expected.push_back(m);
    EXPECT_EQ(minutes, expected);
}

// Clicks: 1 ms at ten times the tone, as often as asked on average.
TEST(Impairments, Clicks) {
    GenOptions o;
    o.Start = platform::ParseUtc("2026-05-04T10:00:00Z").value();
    o.DurationSeconds = 60;
    o.ImpulsesPerSecond = 2;
    o.Seed = 3;
    SignalGenerator g(o);
    const double a = g.Amplitude();
    const auto x = g.RenderAll();
    int clicks = 0;
    for (size_t i = 0; i < x.size();) {
        if (std::abs(x[i]) < 2 * a) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < x.size() && std::abs(x[j]) > 2 * a) {
            EXPECT_GE(std::abs(x[j]), 9 * a - 1e-6);
            EXPECT_LE(std::abs(x[j]), 11 * a + 1e-6);
            ++j;
        }
        if (j - i <= 12) {  // two clicks may overlap now and then
            EXPECT_EQ(j - i, 12u) << "at frame " << i;
        }
        ++clicks;
        i = j;
    }
    EXPECT_NEAR(clicks, 120, 35);  // Poisson: sd 11
}

// Fading: slow swings between 0 and -12 dB.
TEST(Impairments, FadeIsSlowAndWithinRange) {
    GenOptions o;
    o.Start = platform::ParseUtc("2026-05-04T10:00:00Z").value();
    o.DurationSeconds = 120;
    o.Fade = true;
    SignalGenerator g(o);
    const double a = g.Amplitude();
    const auto x = g.RenderAll();
    std::vector<double> db;
    for (size_t b = 0; b + 600 <= x.size(); b += 600) {
        float peak = 0;
        for (size_t i = b; i < b + 600; ++i)
            peak = std::max(peak, std::abs(x[i]));
        db.push_back(20 * std::log10(peak / a));
    }
    const auto [lo, hi] = std::minmax_element(db.begin(), db.end());
    EXPECT_GE(*lo, -12.1);
    EXPECT_LE(*hi, 0.01);
    EXPECT_GT(*hi - *lo, 6);
    for (size_t i = 1; i < db.size(); ++i)
        EXPECT_LT(std::abs(db[i] - db[i - 1]), 0.5) << "at " << i * 0.05 << " s";
}

TEST(Impairments, SeedDecidesTheNoise) {
    GenOptions o;
    o.Start = platform::ParseUtc("2026-05-04T10:00:00Z").value();
    o.DurationSeconds = 1;
    o.SnrDb = 10;
    const auto a = SignalGenerator(o).RenderAll();
    EXPECT_EQ(SignalGenerator(o).RenderAll(), a);
    o.Seed = 2;
    EXPECT_NE(SignalGenerator(o).RenderAll(), a);
}

}  // namespace
}  // namespace tools
