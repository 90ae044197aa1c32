#include "decode/TelegramPlaces.h"

#include <algorithm>
#include <cmath>

#include "decode/Lanes.h"
#include "decode/TimeTelegram.h"

namespace decode {

using namespace grid;

namespace {

constexpr int64_t MetricsHeld = 1 << 13;
// The fixed characters' values, and which of them stands at each fixed place.
constexpr uint8_t Values[4] = {0x68, 0x0A, 0x00, 0x16};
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
        // The steady tones once for all four values.
        SteadyCeiling(grid, patterns, MetricDone, count);
        for (int v = 0; v < 4; ++v)
            GatedMetrics(grid, patterns, Values[v], MetricDone, count,
                         &Metrics[static_cast<size_t>(v)][static_cast<size_t>(at)]);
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
    Around.assign(static_cast<size_t>(count), 0.0f);
    for (int i = 0; i < telegram::FixedCount; ++i) {
        const int64_t charStart = from + telegram::FixedAt[i] * CharSteps;
        SteadyCeiling(grid, patterns, charStart, count);
        GatedMetrics(grid, patterns, telegram::FixedValue[i], charStart, count,
                     AroundMetrics.data());
        for (int k = 0; k < count; ++k)
            Around[static_cast<size_t>(k)] += AroundMetrics[static_cast<size_t>(k)];
    }
    for (int k = 0; k < count; ++k)
        Scores[static_cast<size_t>((from + k) & (Held - 1))] = Around[static_cast<size_t>(k)];
    ScoreDone = std::max(ScoreDone, to + 1);
    MetricDone = std::max(MetricDone, ScoreDone);
    return true;
}

void FixedCharacterScores::SteadyCeiling(const BitGrid& grid, const CharacterPatterns& patterns,
                                         int64_t charStart, int count) {
    patterns.RunMetrics(grid, Steady[0], charStart, count, Ceiling.data());
    patterns.RunMetrics(grid, Steady[1], charStart, count, SteadyMetrics.data());
    for (int k = 0; k < count; ++k)
        Ceiling[static_cast<size_t>(k)] =
            std::max(Ceiling[static_cast<size_t>(k)], SteadyMetrics[static_cast<size_t>(k)]);
}

void FixedCharacterScores::GatedMetrics(const BitGrid& grid, const CharacterPatterns& patterns,
                                        int value, int64_t charStart, int count, float* metrics) {
    patterns.RunMetrics(grid, value, charStart, count, metrics);
    for (int k = 0; k < count; ++k)
        metrics[k] = metrics[k] > Ceiling[static_cast<size_t>(k)] ? metrics[k] : 0.0f;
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

double TelegramPlaces::LogTail(double sum, int terms) {
    const double n = terms;
    if (sum <= n)
        return 0;
    return -(sum - n) + n * std::log(sum / n);
}

TelegramPlace TelegramPlaces::Search(const FixedCharacterScores& scores, int64_t from) {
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
    std::array<float, Drifts> tops;
    std::array<int64_t, Drifts> at{};
    tops.fill(0.0f);
    for (int tile = 0; tile < PeriodSteps; tile += FoldTile)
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
    for (int d = 0; d < drifts; ++d)
        if (tops[static_cast<size_t>(d)] > best.Fold) {
            best.Found = true;
            best.Fold = tops[static_cast<size_t>(d)];
            best.Start = at[static_cast<size_t>(d)];
            best.Spacing = spacing(d);
        }
    best.Periods = periods;
    best.LogChance = LogTail(best.Fold, telegram::FixedCount * periods) +
                     std::log(static_cast<double>(PeriodSteps) * drifts);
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
