#include "decode/TelegramPlaces.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "decode/Lanes.h"
#include "decode/TimeTelegram.h"

namespace decode {

using namespace grid;

namespace {

constexpr int64_t MetricsHeld = 1 << 13;
// The fixed characters' values, and which of them stands at each fixed place.
constexpr int Values[4] = {0x68, 0x0A, 0x00, 0x16};
// A steady tone is no character: where the line at rest or a steady space
// tone fits a character start at least as well as its fixed value, that
// character scores nothing. Noise then scores no more than before, so its
// bound holds; the idle line and a carrier at either tone score nothing.
constexpr int Steady[2] = {decode::CharacterPatterns::Idle, decode::CharacterPatterns::Space};
int ValueIndex(uint8_t v) {
    for (int i = 0; i < 4; ++i)
        if (Values[i] == v)
            return i;
    return 0;
}
constexpr int LastFixed = 15;  // the character that completes a telegram's fixed ones
// ScoreAround looks at most this many steps at once.
constexpr int MaxAround = 256;
// Following a place, spacings are tried finer.
constexpr double NearDriftStep = 0.25;

}  // namespace

FixedCharacterScores::FixedCharacterScores()
    : Metrics{std::vector<float>(MetricsHeld), std::vector<float>(MetricsHeld),
              std::vector<float>(MetricsHeld), std::vector<float>(MetricsHeld)},
      Scores(Held),
      AroundMetrics(MaxAround),
      SteadyMetrics(MaxAround),
      Ceiling(MaxAround) {
    Around.reserve(MaxAround);
    Reset();
}

void FixedCharacterScores::Reset() {
    MetricDone = ScoreDone = Valid = 0;
    std::fill(Scores.begin(), Scores.end(), 0.0f);
}

void FixedCharacterScores::Update(const BitGrid& grid, const CharacterPatterns& patterns) {
    // Where the grid's correlations started afresh (or ran far ahead), the
    // scores do too.
    const int64_t first =
        std::max(grid.ValidFrom(), grid.StepsReady() - BitGrid::HeldSteps + CharSteps);
    if (MetricDone < first)
        MetricDone = ScoreDone = Valid = first;
    const int64_t ready = grid.StepsReady() - CharSteps + 1;
    while (MetricDone < ready) {
        // Runs that stay within one turn of the metrics' ring.
        const int64_t at = MetricDone & (MetricsHeld - 1);
        const int count =
            static_cast<int>(std::min<int64_t>({ready - MetricDone, MetricsHeld - at, MaxAround}));
        std::array<float*, 4> out;
        for (size_t v = 0; v < out.size(); ++v)
            out[v] = &Metrics[v][static_cast<size_t>(at)];
        GatedMetrics(grid, patterns, Values, 4, MetricDone, count, out.data());
        MetricDone += count;
    }
    for (; ScoreDone + LastFixed * CharSteps < MetricDone; ++ScoreDone) {
        float sum = 0;
        for (int i = 0; i < telegram::FixedCount; ++i) {
            const int64_t at = ScoreDone + telegram::FixedAt[i] * CharSteps;
            sum += Metrics[static_cast<size_t>(ValueIndex(telegram::FixedValue[i]))]
                          [static_cast<size_t>(at & (MetricsHeld - 1))];
        }
        Scores[static_cast<size_t>(ScoreDone & (Held - 1))] = sum;
    }
}

bool FixedCharacterScores::ScoreAround(const BitGrid& grid, const CharacterPatterns& patterns,
                                       int64_t from, int64_t to) {
    const int count = static_cast<int>(to - from + 1);
    if (count > MaxAround || !grid.Holds(from) || !grid.Holds(to + LastFixed * CharSteps))
        return false;
    // Steps passed over since the last scores were worked out score nothing,
    // rather than what the ring held from periods before.
    for (int64_t k = std::max(ScoreDone, from - Held); k < from; ++k)
        Scores[static_cast<size_t>(k & (Held - 1))] = 0.0f;
    Around.assign(static_cast<size_t>(count), 0.0f);
    for (int i = 0; i < telegram::FixedCount; ++i) {
        const int64_t charStart = from + telegram::FixedAt[i] * CharSteps;
        const int value = telegram::FixedValue[i];
        float* out = AroundMetrics.data();
        GatedMetrics(grid, patterns, &value, 1, charStart, count, &out);
        for (int k = 0; k < count; ++k)
            Around[static_cast<size_t>(k)] += AroundMetrics[static_cast<size_t>(k)];
    }
    for (int k = 0; k < count; ++k)
        Scores[static_cast<size_t>((from + k) & (Held - 1))] = Around[static_cast<size_t>(k)];
    ScoreDone = std::max(ScoreDone, to + 1);
    MetricDone = std::max(MetricDone, ScoreDone);
    return true;
}

void FixedCharacterScores::GatedMetrics(const BitGrid& grid, const CharacterPatterns& patterns,
                                        const int* values, int valueCount, int64_t charStart,
                                        int count, float* const* metrics) {
    std::array<int, CharacterPatterns::MaxRunValues> all{Steady[0], Steady[1]};
    std::array<float*, CharacterPatterns::MaxRunValues> out{Ceiling.data(), SteadyMetrics.data()};
    for (int v = 0; v < valueCount; ++v) {
        all[static_cast<size_t>(2 + v)] = values[v];
        out[static_cast<size_t>(2 + v)] = metrics[v];
    }
    patterns.RunMetrics(grid, all.data(), 2 + valueCount, charStart, count, out.data());
    for (int k = 0; k < count; ++k)
        Ceiling[static_cast<size_t>(k)] =
            std::max(Ceiling[static_cast<size_t>(k)], SteadyMetrics[static_cast<size_t>(k)]);
    for (int v = 0; v < valueCount; ++v)
        for (int k = 0; k < count; ++k)
            metrics[v][k] = metrics[v][k] > Ceiling[static_cast<size_t>(k)] ? metrics[v][k] : 0.0f;
}

void FixedCharacterScores::AddTo(int64_t step, int count, float* sums) const {
    const int64_t at = step & (Held - 1);
    const int64_t straight = std::min<int64_t>(count, Held - at);
    const float* __restrict from = &Scores[static_cast<size_t>(at)];
    float* __restrict to = sums;
    for (int64_t i = 0; i < straight; ++i)
        to[i] += from[i];
    for (int64_t i = straight; i < count; ++i)
        to[i] += Scores[static_cast<size_t>(i - straight)];
}

float FixedCharacterScores::MaxOver(int64_t step, int count) const {
    float best = -std::numeric_limits<float>::infinity();
    while (count > 0) {
        const int64_t at = step & (Held - 1);
        const int run = static_cast<int>(std::min<int64_t>(count, Held - at));
        const float* p = &Scores[static_cast<size_t>(at)];
        const int eights = run & ~7;
        if (eights > 0)
            best = std::max(best, lanes::MaxOf(p, eights));
        for (int i = eights; i < run; ++i)
            best = std::max(best, p[i]);
        step += run;
        count -= run;
    }
    return best;
}

double TelegramPlaces::LogTail(double sum, int terms) {
    const double n = terms;
    if (sum <= n)
        return 0;
    return -(sum - n) + n * std::log(sum / n);
}

double TelegramPlaces::FoldFor(double logTail, int terms) {
    if (logTail >= 0)
        return 0;
    double low = terms, high = 2.0 * terms;
    while (LogTail(high, terms) > logTail)
        high *= 2;
    for (int i = 0; i < 50; ++i) {
        const double mid = 0.5 * (low + high);
        (LogTail(mid, terms) > logTail ? low : high) = mid;
    }
    return low;
}

bool TelegramPlaces::MayReach(const FixedCharacterScores& scores, int64_t first, int periods,
                              double needed) {
    // A fold at a start takes one score from each period back, within the
    // spacings tried of it: no more than the largest there. Bounded a few
    // starts at a time, as one stray large score would spoil the bound of
    // a whole tile.
    constexpr int Block = FoldTile / 8;
    for (int b = 0; b < FoldTile; b += Block) {
        double bound = 0;
        for (int j = 0; j < periods; ++j) {
            const int64_t stray = periods > 1 ? std::llround(j * MaxDriftSteps) : 0;
            bound += scores.MaxOver(first + b - j * PeriodSteps - stray, Block + 2 * stray);
        }
        if (bound >= needed)
            return true;
    }
    return false;
}

TelegramPlace TelegramPlaces::Search(const FixedCharacterScores& scores, int64_t from,
                                     double logChance) {
    TelegramPlace best;
    if (!scores.Holds(from) || !scores.Holds(from + PeriodSteps - 1))
        return best;
    const int64_t oldest =
        std::max<int64_t>({scores.Done() - FixedCharacterScores::Held, scores.ValidFrom(), 0});
    int periods = 1;
    while (periods < FoldPeriods &&
           from - periods * static_cast<int64_t>(PeriodSteps + MaxDriftSteps + 1) >= oldest)
        ++periods;
    const int drifts = periods > 1 ? Drifts : 1;
    auto spacing = [&](int d) {
        return PeriodSteps + (periods > 1 ? -MaxDriftSteps + d * DriftStep : 0);
    };
    // A tile of starts at a time, over every spacing, so that the scores
    // folded stay in the nearest cache; each spacing's largest fold and its
    // first start.
    const double spacings = std::log(static_cast<double>(PeriodSteps) * drifts);
    // Float sums in another order may come out a little above the bound.
    const double needed =
        FoldFor(logChance - spacings, telegram::FixedCount * periods) * (1 - 1e-4);
    std::array<float, Drifts> tops;
    std::array<int64_t, Drifts> at{};
    tops.fill(0.0f);
    for (int tile = 0; tile < PeriodSteps; tile += FoldTile) {
        if (needed > 0 && !MayReach(scores, from + tile, periods, needed))
            continue;
        for (int d = 0; d < drifts; ++d) {
            const double s = spacing(d);
            std::fill(Fold.begin(), Fold.end(), 0.0f);
            for (int j = 0; j < periods; ++j)
                scores.AddTo(from + tile - std::llround(j * s), FoldTile, Fold.data());
            const float top = lanes::MaxOf(Fold.data(), FoldTile);
            if (top > tops[static_cast<size_t>(d)]) {
                tops[static_cast<size_t>(d)] = top;
                at[static_cast<size_t>(d)] =
                    from + tile + (std::find(Fold.begin(), Fold.end(), top) - Fold.begin());
            }
        }
    }
    for (int d = 0; d < drifts; ++d)
        if (tops[static_cast<size_t>(d)] > best.Fold) {
            best.Found = true;
            best.Fold = tops[static_cast<size_t>(d)];
            best.Start = at[static_cast<size_t>(d)];
            best.Spacing = spacing(d);
        }
    best.Periods = periods;
    best.LogChance = LogTail(best.Fold, telegram::FixedCount * periods) + spacings;
    return best;
}

TelegramPlace TelegramPlaces::Near(const FixedCharacterScores& scores, double expected,
                                   double spacing, int halfWidth, double driftRange) {
    TelegramPlace best;
    const int64_t centre = std::llround(expected);
    if (!scores.Holds(centre - halfWidth) || !scores.Holds(centre + halfWidth))
        return best;
    const int64_t oldest =
        std::max<int64_t>({scores.Done() - FixedCharacterScores::Held, scores.ValidFrom(), 0});
    int periods = 1;
    while (periods < FoldPeriods &&
           centre - halfWidth - periods * std::llround(spacing + driftRange + 1) >= oldest)
        ++periods;
    const int drifts = static_cast<int>(2 * driftRange / NearDriftStep) + 1;
    best.Fold = -1;
    for (int d = 0; d < drifts; ++d) {
        const double s = spacing - driftRange + d * NearDriftStep;
        for (int64_t at = centre - halfWidth; at <= centre + halfWidth; ++at) {
            double fold = 0;
            for (int j = 0; j < periods; ++j)
                fold += scores.At(at - std::llround(j * s));
            if (fold > best.Fold) {
                best.Found = true;
                best.Fold = fold;
                best.Start = at;
                best.Spacing = s;
            }
        }
    }
    best.Periods = periods;
    best.LogChance = LogTail(best.Fold, telegram::FixedCount * periods) +
                     std::log(static_cast<double>(2 * halfWidth + 1) * drifts);
    return best;
}

}  // namespace decode
