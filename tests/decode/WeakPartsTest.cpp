// The weak-signal decoder's parts through their own small interfaces: the
// grid of places the fixed characters show, one period's evidence, and the
// end of a telegram.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "decode/BitGrid.h"
#include "decode/EndRefinement.h"
#include "decode/PeriodEvidence.h"
#include "decode/TelegramPlaces.h"
#include "decode/Timeline.h"
#include "platform/SignalConstants.h"
#include "platform/UtcText.h"
#include "tools/SignalGen.h"

namespace {

using decode::BitGrid;
using decode::CharacterPatterns;
using decode::FixedCharacterScores;
using decode::TelegramPlaces;
using decode::Timeline;
namespace grid = decode::grid;

constexpr int BlockSize = platform::BlockSize;
constexpr double SampleRate = platform::SampleRate;

tools::GenOptions Dcf39(double snr, double seconds, uint64_t seed) {
    tools::GenOptions o;
    o.Start = platform::ParseUtc("2026-05-04T10:00:00Z").value();
    o.DurationSeconds = seconds;
    o.SnrDb = snr;
    o.LevelDbfs = -30;
    o.Seed = seed;
    return o;
}

// The grid and its fixed-character scores over some audio.
struct Scored {
    CharacterPatterns Patterns{2830, 3170};
    BitGrid Grid{2830, 3170};
    FixedCharacterScores Scores;
    void Feed(const std::vector<float>& audio) {
        for (size_t b = 0; (b + 1) * BlockSize <= audio.size(); ++b) {
            Grid.Process(&audio[b * BlockSize], BlockSize);
            Scores.Update(Grid, Patterns);
        }
    }
    // The fold over the last whole 10 s of starts scored; with `logChance`,
    // only where a fold may reach it.
    decode::TelegramPlace LastPeriod(double logChance = std::numeric_limits<double>::infinity()) {
        TelegramPlaces places;
        return places.Search(Scores, Scores.Done() - grid::PeriodSteps - grid::TelegramSteps,
                             logChance);
    }
};

std::vector<float> Tone(double hz, double amplitude, double seconds, double noise, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> gauss(0, noise);
    std::vector<float> x(static_cast<size_t>(seconds * SampleRate));
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * n / SampleRate) +
                                  gauss(rng));
    return x;
}

}  // namespace

// What the search for the places must pass over: the idle line (a steady
// rest tone), the other tone, a tone between them, and noise alone, however
// strong; what it must find: time telegrams at -8 dB, and with a sound card
// 200 ppm off.
TEST(TelegramPlaces, PassesOverCarriersAndFindsWeakTelegrams) {
    struct Case {
        const char* Name;
        std::vector<float> Audio;
        bool Found;
        std::vector<tools::Transmission> Sent;
    };
    auto drifting = Dcf39(-8, 70, 4);
    drifting.DriftPpm = 200;
    const tools::SignalGenerator weak(Dcf39(-8, 70, 3)), drifted(drifting);
    const Case cases[] = {
        {"idle line", Tone(2830, 0.1, 70, 0.001, 1), false, {}},
        {"idle line in noise", Tone(2830, 0.1, 70, 0.05, 2), false, {}},
        {"space tone", Tone(3170, 0.1, 70, 0.001, 3), false, {}},
        {"tone between", Tone(3000, 0.1, 70, 0.001, 4), false, {}},
        {"noise", Tone(0, 0, 70, 0.05, 5), false, {}},
        {"-8 dB", tools::SignalGenerator(Dcf39(-8, 70, 3)).RenderAll(), true, weak.Transmissions()},
        {"-8 dB, 200 ppm", tools::SignalGenerator(drifting).RenderAll(), true,
         drifted.Transmissions()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Scored s;
        s.Feed(c.Audio);
        const decode::TelegramPlace place = s.LastPeriod();
        EXPECT_EQ(place.LogChance <= Timeline::PlaceLogChance, c.Found)
            << "ln chance " << place.LogChance << " over " << place.Periods << " periods";
        // Passing over the starts that cannot reach the threshold finds the
        // same place, or nothing that would count.
        const decode::TelegramPlace screened = s.LastPeriod(Timeline::PlaceLogChance);
        if (c.Found) {
            EXPECT_EQ(screened.Start, place.Start);
            EXPECT_EQ(screened.Fold, place.Fold);
        } else {
            EXPECT_FALSE(screened.Found && screened.LogChance <= Timeline::PlaceLogChance);
        }
        if (c.Found) {
            // Where a telegram was sent, to two grid steps.
            double nearest = 1e9;
            for (const auto& t : c.Sent)
                nearest = std::min(nearest, std::fabs(place.Start * grid::Step -
                                                      (t.EndFrame - grid::TelegramSamples)));
            EXPECT_LE(nearest, 2 * grid::Step);
        }
    }
}

// The Chernoff bound on noise's sum of exponentials never says less than
// the exact tail (a Poisson sum for whole numbers of terms).
TEST(TelegramPlaces, TailBoundIsNeverBelowTheTruth) {
    for (const int terms : {8, 16, 48})
        for (const double sum : {10.0, 20.0, 40.0, 80.0, 131.0}) {
            double tail = 0, term = std::exp(-sum);
            for (int k = 0; k < terms; ++k) {
                tail += term;
                term *= sum / (k + 1);
            }
            EXPECT_GE(TelegramPlaces::LogTail(sum, terms), std::log(tail) - 1e-9)
                << terms << " terms, " << sum;
        }
}

// One period read at its place: the bytes sent weigh most at every
// position; read where its fixed characters read as other bytes, it brings
// no evidence; the SNR assumed is never above what the fixed characters show.
TEST(PeriodEvidence, WeighsTheBytesSentAndNothingElse) {
    for (const double snr : {-6.0, 10.0}) {
        SCOPED_TRACE(snr);
        tools::SignalGenerator g(Dcf39(snr, 25, 8));
        Scored s;
        s.Feed(g.RenderAll());
        const tools::Transmission& sent = g.Transmissions()[1];
        decode::PeriodRecord p;
        decode::ReadPeriod(s.Grid, s.Patterns,
                           std::llround(sent.StartSeconds * SampleRate / grid::Step), p);
        decode::Weigh(p, s.Patterns, 1e9);
        ASSERT_TRUE(p.TimeTelegram);
        EXPECT_LE(p.Snr, decode::SnrOfMetric(p.FixedMean));
        // At 10 dB the byte sent leads at every position; at -6 dB, where
        // one period alone reads few bytes right, the telegram sent still
        // weighs more than any of many random ones.
        float sentSum = 0;
        int leads = 0;
        for (int i = 0; i < grid::TelegramChars; ++i) {
            const auto& ll = p.Likelihood.Byte[i];
            sentSum += ll[sent.Bytes[i]];
            leads += *std::max_element(ll.begin(), ll.end()) == ll[sent.Bytes[i]];
        }
        if (snr > 0) {
            EXPECT_EQ(leads, grid::TelegramChars);
        }
        std::mt19937 rng(1);
        for (int k = 0; k < 20000; ++k) {
            float sum = 0;
            for (int i = 0; i < grid::TelegramChars; ++i)
                sum += p.Likelihood.Byte[i][rng() & 255];
            ASSERT_LT(sum, sentSum) << "random telegram " << k;
        }
    }

    // Read a character away from where the telegram is, its fixed
    // characters read as other bytes: the period weighs nothing.
    tools::SignalGenerator g(Dcf39(10, 25, 8));
    Scored s;
    s.Feed(g.RenderAll());
    const int64_t start = std::llround(g.Transmissions()[1].StartSeconds * SampleRate / grid::Step);
    for (const int64_t shift : {-grid::CharSteps, grid::CharSteps, 3 * grid::BitSteps}) {
        decode::PeriodRecord p;
        decode::ReadPeriod(s.Grid, s.Patterns, start + shift, p);
        decode::Weigh(p, s.Patterns, 1e9);
        EXPECT_FALSE(p.TimeTelegram) << shift;
        EXPECT_EQ(p.Likelihood.Byte[6][0], 0.0f) << shift;
    }
}

TEST(PeriodEvidence, SnrRoundedDownToHalfDecibels) {
    struct Case {
        double Snr, Rounded;
    };
    for (const Case c : {Case{1.0, 1.0}, Case{1.1, 1.0}, Case{1.13, 1.122}, Case{10.0, 10.0},
                         Case{9.9, 8.913}, Case{0, 0}, Case{-1, 0}})
        EXPECT_NEAR(decode::RoundedDownSnr(c.Snr), c.Rounded, 1e-3) << c.Snr;
}

// The end of a telegram whose bytes are known, to a fraction of a sample,
// with the receiver mistuned; refining is a function of what it is given
// and nothing else, so the decoder's tuning moves only when it says so.
TEST(EndRefinement, FindsTheEndAndTheTuningAndKeepsNoState) {
    for (const double df : {0.0, 3.0, -3.0}) {
        SCOPED_TRACE(df);
        tools::GenOptions o = Dcf39(20, 25, 9);
        o.DfHz = df;
        tools::SignalGenerator g(o);
        const auto audio = g.RenderAll();
        const tools::Transmission& sent = g.Transmissions()[1];
        decode::EndRefiner refiner(2830, 3170, 36);
        const CharacterPatterns patterns(2830, 3170);
        decode::telegram::Bytes bytes;
        std::copy(sent.Bytes.begin(), sent.Bytes.end(), bytes.begin());
        const decode::AudioStretch stretch{audio.data(), 0, static_cast<int64_t>(audio.size())};
        const auto first = refiner.Refine(patterns, stretch, bytes, sent.EndFrame + 20, 36, 0);
        const auto again = refiner.Refine(patterns, stretch, bytes, sent.EndFrame + 20, 36, 0);
        ASSERT_TRUE(first.Valid);
        EXPECT_NEAR(first.EndSample, sent.EndFrame, 0.05);
        EXPECT_NEAR(first.OffsetHz, df, 0.3);
        EXPECT_EQ(first.EndSample, again.EndSample);
        EXPECT_EQ(first.OffsetHz, again.OffsetHz);
    }
}
