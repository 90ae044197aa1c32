// Generated signals through the real receiving chain: filters, demodulator,
// character receiver, telegram decoder and offset measurement.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/UtcText.h"
#include "tests/support/ChainFeeder.h"
#include "tools/SignalGen.h"

namespace tools {
namespace {

using support::ChainFeeder;

// "TLG#1: 29/03/2026 01:59:12 dT=" from the bytes sent.
std::string TelegramLinePrefix(const std::vector<uint8_t>& b) {
    char text[64];
    std::snprintf(text, sizeof text, "TLG#%d: %02d/%02d/%04d %02d:%02d:%02d dT=", b[4] >> 4,
                  b[11] & 0x1F, b[12], 2000 + b[13], b[10] & 0x1F, b[9], b[8] >> 2);
    return text;
}

// Every time telegram sent is accepted with its own time, in order, and
// nothing else is: other frames at most show as rejected frames.
TEST(RealChain, EveryDialDecodesItsTelegramsAmongTraffic) {
    struct Case {
        int Dial;
        const char* Start;
        double Seconds;
        std::optional<double> SnrDb;
        double DfHz;
    };
    const Case cases[] = {
        {136000, "2025-10-20T05:38:21Z", 60, {}, 0},
        {135500, "2026-03-29T00:59:00Z", 90, 30, 2},
        {135000, "2026-10-25T00:59:03.5Z", 90, 25, -3},
        {136000, "2026-12-31T23:58:55Z", 90, 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Start) + " dial " + std::to_string(c.Dial));
        GenOptions o;
        o.Dial = c.Dial;
        o.Start = platform::ParseUtc(c.Start).value();
        o.DurationSeconds = c.Seconds;
        o.SnrDb = c.SnrDb;
        o.DfHz = c.DfHz;
        o.Traffic = true;
        o.Seed = 11;
        SignalGenerator g(o);
        ChainFeeder chain(c.Dial, o.Start);
        chain.Feed(g.RenderAll());

        std::vector<std::string> expected;
        std::multimap<int, int> traffic;  // telegram number -> L
        for (const auto& t : g.Transmissions()) {
            if (t.What == Transmission::Kind::Time)
                expected.push_back(TelegramLinePrefix(t.Bytes));
            else if (t.Bytes.size() > 4)
                traffic.insert({t.Bytes[4] >> 4, t.Bytes[1]});
        }
        std::vector<std::string> accepted;
        for (const auto& line : chain.StatusLines()) {
            if (line.find(" dT=") != std::string::npos) {
                accepted.push_back(line.substr(0, line.find(" dT=") + 4));
                continue;
            }
            int number = -1, length = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "TLG#%d: L=%d", &number, &length), 2) << line;
            bool fromTraffic = false;
            for (auto [it, end] = traffic.equal_range(number); it != end; ++it)
                fromTraffic = fromTraffic || it->second == length;
            EXPECT_TRUE(fromTraffic) << line;
        }
        EXPECT_EQ(accepted, expected);
        // The end of a telegram is recognised a fixed lag after the instant
        // it names plus the delay.
        ASSERT_EQ(chain.RawDt.size(), expected.size());
        for (double dt : chain.RawDt) {
            EXPECT_GT(dt, 0.006);
            EXPECT_LT(dt, 0.011);
        }
    }
}

// The same telegrams, with the card's clock off and the receiver mistuned.
TEST(RealChain, DriftAndTuningErrorLeaveTheTimeRight) {
    GenOptions o;
    o.Start = platform::ParseUtc("2026-05-04T10:00:00Z").value();
    o.DurationSeconds = 60;
    o.DriftPpm = 100;
    o.DfHz = -5;
    o.SnrDb = 30;
    o.ImpulsesPerSecond = 1;
    SignalGenerator g(o);
    ChainFeeder chain(o.Dial, o.Start);
    chain.Feed(g.RenderAll());
    ASSERT_EQ(chain.RawDt.size(), 6u);
    // 100 ppm of card time accumulates: the chain sees the audio as 12000/s.
    for (size_t i = 0; i < chain.RawDt.size(); ++i) {
        const double lag = g.Transmissions()[i].EndSeconds * 100e-6;
        EXPECT_NEAR(chain.RawDt[i] - lag, 0.0086, 0.0015) << i;
    }
}

// Minute markers give the clock's offset in whole seconds.
TEST(RealChain, RwmMinuteMarkers) {
    for (const int offset : {0, 2, -3}) {
        GenOptions o;
        o.Dial = 9995;
        o.Start = platform::ParseUtc("2026-03-29T00:59:00Z").value();
        o.DurationSeconds = 185;
        o.SnrDb = 20;
        SignalGenerator g(o);
        ChainFeeder chain(o.Dial, o.Start, int64_t{offset} * 1'000'000'000);
        // The dial was chosen long before: the first minute counts too.
        chain.Decoder.SetRwmMarkerTime(o.Start.Seconds - 60);
        chain.Feed(g.RenderAll());
        const auto lines = chain.StatusLines();
        ASSERT_EQ(lines.size(), g.Transmissions().size()) << "offset " << offset;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], "RWM time: dT=" + std::to_string(offset) +
                                    " s  cnt=" + std::to_string(offset == 0 ? i + 1 : i));
    }
}

// Over RWM's cycle the end of the carrier, the Morse dashes and the 10 Hz
// pulses may pass for minute markers now and then, but the clock is only
// ever set right, even when two agreeing markers are enough.
TEST(RealChain, RwmCycleOnlyEverSetsTheClockRight) {
    for (const char* start :
         {"2026-01-01T00:06:00Z", "2026-01-01T00:18:30Z", "2026-01-01T00:28:00Z"}) {
        for (const int offset : {0, 2}) {
            GenOptions o;
            o.Dial = 9995;
            o.Schedule = true;
            o.Start = platform::ParseUtc(start).value();
            o.DurationSeconds = 250;
            o.SnrDb = 25;
            SignalGenerator g(o);
            ChainFeeder chain(o.Dial, o.Start, int64_t{offset} * 1'000'000'000);
            chain.Settings.ENABLE = true;
            chain.Settings.COUNT_DT_EQUAL = 2;
            chain.Feed(g.RenderAll());
            SCOPED_TRACE(std::string(start) + " offset " + std::to_string(offset));
            for (const auto& step : chain.Clock.Steps())
                EXPECT_EQ(step.OffsetAfterNs, 0);
            if (offset == 0) {
                EXPECT_TRUE(chain.Clock.Steps().empty());
            }
        }
    }
}

}  // namespace
}  // namespace tools
