// The generated audio itself, read back by an independent demodulator.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "platform/LocalTime.h"
#include "platform/UtcText.h"
#include "tests/tools/FskReader.h"
#include "tools/SignalGen.h"

namespace tools {
namespace {

using test::FskReader;

platform::UtcTime At(const char* text) {
    return platform::ParseUtc(text).value();
}

// Frames per true second of a generator's output.
double FramesPerSecond(const GenOptions& o) {
    return o.Rate * (1 + o.DriftPpm * 1e-6);
}

FskReader Reader(const GenOptions& o, const std::vector<float>& x) {
    const decode::DialInfo& d = *decode::FindDial(o.Dial);
    const double fps = FramesPerSecond(o);
    return FskReader(x, (d.LowerToneHz + o.DfHz) / fps, (d.UpperToneHz + o.DfHz) / fps, fps / 200,
                     std::pow(10.0, o.LevelDbfs / 20));
}

struct AirCase {
    int Dial;
    int Rate;
    double DriftPpm;
    double DfHz;
    std::optional<double> DelayMs;
    const char* Start;
};

const AirCase AirCases[] = {
    {136000, 12000, 0, 0, {}, "2026-05-04T10:00:00Z"},
    {135500, 12000, 0, 0, 250, "2026-05-04T10:00:00.5Z"},
    {135000, 12000, 0, 0, {}, "2026-01-04T10:00:03.37Z"},
    {136000, 44100, 0, 0, {}, "2026-05-04T10:00:00Z"},
    {136000, 12000, 500, -5, {}, "2026-05-04T10:00:00.001Z"},
    {135000, 48000, -300, 3.7, 0, "2026-05-04T10:00:00Z"},
};

// Every frame in the audio is a listed transmission with the same bytes, sent
// without a gap between characters; every listed one is in the audio.
TEST(GeneratedAir, FramesInTheAudioAreTheListedOnes) {
    for (const auto& c : AirCases) {
        GenOptions o;
        o.Dial = c.Dial;
        o.Rate = c.Rate;
        o.DriftPpm = c.DriftPpm;
        o.DfHz = c.DfHz;
        o.DelayMs = c.DelayMs;
        o.Start = At(c.Start);
        o.DurationSeconds = 31;
        o.Traffic = true;
        SignalGenerator g(o);
        const auto x = g.RenderAll();
        ASSERT_EQ(x.size(), size_t(std::llround(31 * FramesPerSecond(o))));
        const auto frames = Reader(o, x).Frames();
        const auto& sent = g.Transmissions();
        SCOPED_TRACE(std::string(c.Start) + " dial " + std::to_string(c.Dial) + " rate " +
                     std::to_string(c.Rate));
        ASSERT_GE(sent.size(), 3u);
        size_t k = 0;
        for (const auto& f : frames) {
            if (f.Start < sent.front().StartSeconds * FramesPerSecond(o) - 1)
                continue;  // the tail of a frame sent before the start
            ASSERT_LT(k, sent.size());
            EXPECT_TRUE(f.ParityOk);
            EXPECT_EQ(f.Bytes, sent[k].Bytes) << "frame " << k;
            EXPECT_NEAR(f.End, sent[k].EndFrame, 0.05) << "frame " << k;
            ++k;
        }
        EXPECT_EQ(k, sent.size());
        int times = 0;
        for (const auto& s : sent)
            times += s.What == Transmission::Kind::Time;
        EXPECT_EQ(times, 3);
    }
}

// The telegram named t ends at t + delay: its first start bit falls 16 x 11
// bits before, and the end character's parity bit (0x16 has parity 1) rises
// two bits before. Both edges are measured in the audio.
TEST(GeneratedAir, LastStopBitEndsAtTheNamedInstantPlusDelay) {
    for (const auto& c : AirCases) {
        GenOptions o;
        o.Dial = c.Dial;
        o.Rate = c.Rate;
        o.DriftPpm = c.DriftPpm;
        o.DfHz = c.DfHz;
        o.DelayMs = c.DelayMs;
        o.Start = At(c.Start);
        o.DurationSeconds = 21;
        SignalGenerator g(o);
        const auto x = g.RenderAll();
        const auto reader = Reader(o, x);
        const double fps = FramesPerSecond(o);
        const double delay =
            c.DelayMs.value_or(decode::FindDial(c.Dial)->Kind == decode::Station::Hga22 ? 120
                                                                                        : 100) /
            1000;
        SCOPED_TRACE(std::string(c.Start) + " dial " + std::to_string(c.Dial) + " rate " +
                     std::to_string(c.Rate));

        int checked = 0;
        for (int64_t named = o.Start.Seconds; named < o.Start.Seconds + 21; ++named) {
            if (named % 10 != 2)
                continue;
            const double end =
                (double(named - o.Start.Seconds) - o.Start.Nanoseconds * 1e-9 + delay) * fps;
            const double first = end - 0.880 * fps;
            if (first < 0 || end > double(x.size()))
                continue;
            const auto fall = reader.NextFall(first - 0.010 * fps);
            ASSERT_TRUE(fall);
            EXPECT_NEAR(*fall, first, 0.05);
            const auto rise = reader.NextRise(end - 0.015 * fps);
            ASSERT_TRUE(rise);
            EXPECT_NEAR(*rise, end - 0.010 * fps, 0.05);
            // The truth gives the same end.
            bool listed = false;
            for (const auto& s : g.Transmissions())
                if (s.StatedUtc == named) {
                    listed = true;
                    EXPECT_NEAR(s.EndFrame, end, 1e-6);
                }
            EXPECT_TRUE(listed);
            ++checked;
        }
        EXPECT_GE(checked, 2);
    }
}

// Telegrams around a change of summer time carry the transmitter's local
// time of the instant they name, read back from the audio.
TEST(GeneratedAir, SummerTimeChangeInsideTheStretch) {
    struct Stamp {
        const char* Named;
        uint8_t Minute, Hour, Day;  // bytes 9, 10, 11
    };
    struct Case {
        const char* Start;
        std::vector<Stamp> Stamps;
    };
    const Case cases[] = {
        // Sunday 29 March 2026: 01:59:52 CET, then 03:00:02 CEST.
        {"2026-03-29T00:59:40Z",
         {{"2026-03-29T00:59:42Z", 59, 0x01, 0xFD},
          {"2026-03-29T00:59:52Z", 59, 0x01, 0xFD},
          {"2026-03-29T01:00:02Z", 0, 0x83, 0xFD},
          {"2026-03-29T01:00:12Z", 0, 0x83, 0xFD}}},
        // Sunday 25 October 2026: 02:59:52 CEST, then 02:00:02 CET.
        {"2026-10-25T00:59:40Z",
         {{"2026-10-25T00:59:42Z", 59, 0x82, 0xF9},
          {"2026-10-25T00:59:52Z", 59, 0x82, 0xF9},
          {"2026-10-25T01:00:02Z", 0, 0x02, 0xF9},
          {"2026-10-25T01:00:12Z", 0, 0x02, 0xF9}}},
    };
    for (const auto& c : cases) {
        GenOptions o;
        o.Start = At(c.Start);
        o.DurationSeconds = 35;
        SignalGenerator g(o);
        const auto x = g.RenderAll();
        const auto frames = Reader(o, x).Frames();
        ASSERT_EQ(frames.size(), c.Stamps.size()) << c.Start;
        ASSERT_EQ(g.Transmissions().size(), c.Stamps.size()) << c.Start;
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto& b = frames[i].Bytes;
            ASSERT_EQ(b.size(), 16u);
            EXPECT_EQ(b[8], (At(c.Stamps[i].Named).Seconds % 60) << 2);
            EXPECT_EQ(b[9], c.Stamps[i].Minute) << c.Stamps[i].Named;
            EXPECT_EQ(b[10], c.Stamps[i].Hour) << c.Stamps[i].Named;
            EXPECT_EQ(b[11], c.Stamps[i].Day) << c.Stamps[i].Named;
            EXPECT_EQ(g.Transmissions()[i].StatedUtc, At(c.Stamps[i].Named).Seconds);
            EXPECT_EQ(g.Transmissions()[i].Bytes, b);
        }
    }
}

// Power of the DFT bin at `hz` of x[from, from + n), as the power of a sine
// (a sine of amplitude A gives A^2 / 2).
double BinPower(const std::vector<float>& x, size_t from, size_t n, double hz, double rate) {
    std::complex<double> sum = 0;
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
    std::complex<double> w = 1;
    for (size_t i = 0; i < n; ++i) {
        sum += double(x[from + i]) * w;
        w *= step;
        if (i % 1024 == 1023)
            w /= std::abs(w);
    }
    return 2 * std::norm(sum) / (double(n) * double(n));
}

// SNR = tone power over the noise power in 500 Hz, measured on the steady
// RWM carrier with 4 Hz bins: the tone's bin against the 125 bins around it.
TEST(GeneratedNoise, SnrIsToneOverNoiseIn500Hz) {
    struct Case {
        int Rate;
        double SnrDb;
        double LevelDbfs;
    };
    for (const Case c : {Case{12000, 10, -20}, Case{24000, 0, -26}, Case{12000, 25, -6}}) {
        GenOptions o;
        o.Dial = 9995;
        o.Schedule = true;
        o.Start = At("2026-05-04T10:01:00Z");  // carrier until 10:07:55
        o.DurationSeconds = 20;
        o.Rate = c.Rate;
        o.SnrDb = c.SnrDb;
        o.LevelDbfs = c.LevelDbfs;
        SignalGenerator g(o);
        const auto x = g.RenderAll();
        const size_t n = size_t(c.Rate) / 4;
        double tone = 0, noise = 0;
        int segments = 0;
        for (size_t from = 0; from + n <= x.size(); from += n, ++segments) {
            tone += BinPower(x, from, n, 1000, c.Rate);
            for (int k = -63; k <= 62; ++k)
                if (k != 0)
                    noise += BinPower(x, from, n, 1000 + 4.0 * k, c.Rate);
        }
        tone /= segments;
        noise = noise / segments * 125 / 124;  // 125 bins of 4 Hz make 500 Hz
        const double measured = 10 * std::log10(tone / noise);
        EXPECT_NEAR(measured, c.SnrDb, 0.5) << "rate " << c.Rate;
        EXPECT_NEAR(10 * std::log10(tone), c.LevelDbfs - 3.0103, 0.2);
    }
}

}  // namespace
}  // namespace tools
