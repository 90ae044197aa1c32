// The search over all times against the plain sum, hypothesis by hypothesis,
// on calendars of a few days around local midnight, New Year and both
// changes of summer time.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "decode/HypothesisCalendar.h"
#include "decode/TimeEvidence.h"
#include "decode/TimeTelegram.h"
#include "platform/LocalTime.h"

namespace {

using decode::EvidenceWindow;
using decode::HypothesisCalendar;
using decode::TelegramLikelihood;
using decode::TimeSearch;

int64_t Day(int year, int month, int day) {
    return platform::UtcFromFields(year, month, day, 0, 0, 0) / 86400;
}

int64_t Utc(const char* text) {
    int y, mo, d, h, mi, s;
    std::sscanf(text, "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    return platform::UtcFromFields(y, mo, d, h, mi, s);
}

// Noise of spread `sigma` on every byte value, and `plant` more on the bytes
// of the telegrams that state `truth` onwards.
std::vector<TelegramLikelihood> Periods(int count, int64_t truth, double plant, double sigma,
                                        uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<float> noise(0, static_cast<float>(sigma));
    std::vector<TelegramLikelihood> periods(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        TelegramLikelihood& p = periods[static_cast<size_t>(k)];
        for (auto& position : p.Byte)
            for (float& v : position)
                v = noise(rng);
        const auto bytes = decode::telegram::Encode(truth + 10 * k, k + 3, 1);
        for (int i = 0; i < decode::telegram::Chars; ++i)
            p.Byte[i][bytes[i]] += static_cast<float>(plant);
    }
    return periods;
}

struct Exact {
    decode::TimeHypothesis First, Second;
    double Lead;
};

// Every time the calendar holds, with every telegram number, one by one.
Exact Enumerate(const EvidenceWindow& w) {
    const HypothesisCalendar& cal = w.Calendar();
    std::vector<decode::TimeHypothesis> all;
    const int64_t from = cal.FirstDay() * 86400 - 3 * 86400 + 2;
    const int64_t to = (cal.FirstDay() + cal.Size()) * 86400 + 86400;
    for (int64_t u = from; u <= to; u += 10)
        for (int n = 0; n < 16; ++n) {
            const double s = TimeSearch::Score(w, u, n);
            if (s > -1e300)
                all.push_back({u, n, s});
        }
    std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.Score > b.Score; });
    double others = 0;
    for (size_t i = 1; i < all.size(); ++i)
        others += std::exp(all[i].Score - all[0].Score);
    return {all[0], all[1], -std::log(others)};
}

struct Case {
    const char* Name;
    int64_t FirstDay, LastDay;
    const char* Truth;  // the time the oldest period states, UTC
    int Periods;
    double Plant;
};

class Search : public ::testing::TestWithParam<Case> {};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.Name;
}

}  // namespace

TEST_P(Search, FindsWhatThePlainSumFinds) {
    const Case& c = GetParam();
    const HypothesisCalendar cal(c.FirstDay, c.LastDay, 1);
    EvidenceWindow w(cal, 64);
    // Two more periods first, which leave again: the window slides.
    const auto periods = Periods(c.Periods + 2, Utc(c.Truth) - 20, c.Plant, 1.0, 7);
    for (const auto& p : periods)
        w.Push(p);
    w.PopOldest();
    w.PopOldest();
    ASSERT_EQ(w.Size(), c.Periods);

    const Exact exact = Enumerate(w);
    TimeSearch search(cal, 64);
    const TimeSearch::Best best = search.TopTwo(w);
    EXPECT_TRUE(best.First.Same(exact.First));
    EXPECT_NEAR(best.First.Score, exact.First.Score, 1e-3);
    EXPECT_TRUE(best.Second.Same(exact.Second));
    EXPECT_NEAR(best.Second.Score, exact.Second.Score, 1e-3);
    if (c.Plant > 0) {
        EXPECT_EQ(best.First.FirstUtc, Utc(c.Truth));
        EXPECT_EQ(best.First.Number, 5);  // the third period planted, counting from 3
    }
    // Times far behind are bounded, not summed: a lead is never overstated,
    // and never understated below 60 nats.
    const double lead = search.LeadOverAll(w, best.First);
    EXPECT_LE(lead, exact.Lead + 2e-3);
    EXPECT_GE(lead, std::min(exact.Lead, 60.0) - 2e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Calendars, Search,
    ::testing::Values(
        // Noise alone: whatever wins, the same wins both ways.
        Case{"NoiseOneDay", Day(2026, 5, 4), Day(2026, 5, 4), "2026-05-04T10:00:02Z", 3, 0},
        Case{"NoiseAroundMidnight", Day(2026, 5, 3), Day(2026, 5, 5), "2026-05-03T21:58:02Z", 6, 0},
        Case{"NoiseSpring", Day(2026, 3, 28), Day(2026, 3, 30), "2026-03-29T00:58:02Z", 8, 0},
        Case{"NoiseAutumn", Day(2026, 10, 24), Day(2026, 10, 26), "2026-10-25T00:58:02Z", 8, 0},
        // A time stated across local midnight, New Year, the last day there is.
        Case{"Midnight", Day(2026, 5, 3), Day(2026, 5, 5), "2026-05-03T21:59:32Z", 6, 4},
        Case{"NewYear", Day(2026, 12, 30), Day(2027, 1, 1), "2026-12-31T22:59:02Z", 12, 3},
        Case{"LastDay", Day(2123, 12, 30), Day(2123, 12, 31), "2123-12-31T22:55:02Z", 5, 4},
        // Summer time begins (02:00 becomes 03:00) and ends (03:00 becomes
        // 02:00, the hour stated twice).
        Case{"SpringChange", Day(2026, 3, 28), Day(2026, 3, 30), "2026-03-29T00:59:12Z", 10, 3},
        Case{"AutumnChange", Day(2026, 10, 24), Day(2026, 10, 26), "2026-10-25T00:58:52Z", 10, 3},
        Case{"AutumnSecondHour", Day(2026, 10, 24), Day(2026, 10, 26), "2026-10-25T01:10:02Z", 4,
             3},
        Case{"AutumnFirstHour", Day(2026, 10, 24), Day(2026, 10, 26), "2026-10-25T00:10:02Z", 4,
             3}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

// The same time wins however the window was filled, and the window's sums
// follow periods that join and leave, among them periods that say nothing.
TEST(EvidenceWindow, SlidesAndRebuildsToTheSameSums) {
    const HypothesisCalendar cal(Day(2026, 5, 4), Day(2026, 5, 4), 1);
    auto periods = Periods(300, Utc("2026-05-04T08:00:02Z"), 2, 1.0, 3);
    for (size_t k = 0; k < periods.size(); k += 5)
        periods[k] = {};  // nothing read there
    EvidenceWindow sliding(cal, 5), fresh(cal, 5), silent(cal, 5);
    for (const auto& p : periods)
        sliding.Push(p);  // full: the oldest leaves
    for (size_t k = periods.size() - 5; k < periods.size(); ++k)
        fresh.Push(periods[k]);
    EXPECT_EQ(fresh.Saying(), 4);  // 295, the oldest, is silent
    for (int k = 0; k < 3; ++k)
        silent.Push(TelegramLikelihood{});
    EXPECT_EQ(silent.Saying(), 0);
    TimeSearch search(cal, 5);
    const auto a = search.TopTwo(sliding), b = search.TopTwo(fresh);
    EXPECT_EQ(a.First.FirstUtc, Utc("2026-05-04T08:00:02Z") + 10 * 295);
    EXPECT_EQ(a.First.Number, (295 + 3) & 15);
    EXPECT_TRUE(a.First.Same(b.First));
    EXPECT_NEAR(a.First.Score, b.First.Score, 1e-3);
    EXPECT_NEAR(search.LeadOverAll(sliding, a.First), search.LeadOverAll(fresh, b.First), 1e-3);
}

TEST(HypothesisCalendar, ChangeDaysAndTheirHours) {
    const HypothesisCalendar cal(1);
    EXPECT_EQ(cal.Size(), Day(2123, 12, 31) - Day(2023, 1, 1) + 1);
    int spring = 0, autumn = 0;
    for (int i = 0; i < cal.Size(); ++i)
        if (cal[i].Summer < 0)
            ++(cal[i].Family == 0 ? spring : autumn);
    EXPECT_EQ(spring, 101);
    EXPECT_EQ(autumn, 101);
    decode::HypothesisCalendar::Place p;
    // 02:30 local does not exist on 2026-03-29; 02:30 exists twice on 2026-10-25.
    ASSERT_TRUE(cal.Locate(Utc("2026-03-29T00:59:52Z"), p));
    EXPECT_EQ(p.Row, (1 * 3600 + 59 * 60 + 50) / 10);
    EXPECT_FALSE(cal.Valid(p.DayIndex, 0, 150 * 6, 150 * 6));
    EXPECT_FALSE(cal.Valid(p.DayIndex, 1, 150 * 6, 150 * 6));
    ASSERT_TRUE(cal.Locate(Utc("2026-10-25T00:30:02Z"), p));
    EXPECT_TRUE(cal.Valid(p.DayIndex, 0, p.Row, p.Row));
    EXPECT_TRUE(cal.Valid(p.DayIndex, 1, p.Row, p.Row));
}
