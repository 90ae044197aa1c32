#include "decode/TelegramPlaces.h"

#include <algorithm>
#include <cmath>

#include "decode/TimeTelegram.h"

namespace decode {

using namespace grid;

namespace {

constexpr int64_t MetricsHeld = 1 << 13;
// The fixed characters' values, and which of them stands at each fixed place.
constexpr uint8_t Values[4] = {0x68, 0x0A, 0x00, 0x16};
int ValueIndex(uint8_t v) {
    for (int i = 0; i < 4; ++i)
        if (Values[i] == v)
            return i;
    return 0;
}
constexpr int LastFixed = 15;  // the character that completes a telegram's fixed ones
// Spacings tried, in steps either side of a period: fine enough that the
// folded places stray by at most a step and a half over FoldPeriods.
constexpr double DriftStep = 0.5;
constexpr double NearDriftStep = 0.25;

}  // namespace

FixedCharacterScores::FixedCharacterScores() : Metrics(MetricsHeld), Scores(Held) {
    Reset();
}

void FixedCharacterScores::Reset() {
    MetricDone = ScoreDone = 0;
    std::fill(Scores.begin(), Scores.end(), 0.0f);
}

void FixedCharacterScores::Update(const BitGrid& grid, const CharacterPatterns& patterns) {
    // A grid that ran ahead (no update for a while) starts the scores afresh there.
    if (MetricDone < grid.StepsReady() - BitGrid::HeldSteps + CharSteps) {
        MetricDone = ScoreDone = grid.StepsReady() - BitGrid::HeldSteps + CharSteps;
    }
    for (; MetricDone + CharSteps <= grid.StepsReady(); ++MetricDone) {
        const CharacterBits bits = grid.At(MetricDone);
        auto& m = Metrics[static_cast<size_t>(MetricDone & (MetricsHeld - 1))];
        for (int v = 0; v < 4; ++v)
            m[v] = patterns.Metric(bits, Values[v]);
    }
    for (; ScoreDone + LastFixed * CharSteps < MetricDone; ++ScoreDone) {
        float sum = 0;
        for (int i = 0; i < telegram::FixedCount; ++i) {
            const int64_t at = ScoreDone + telegram::FixedAt[i] * CharSteps;
            sum += Metrics[static_cast<size_t>(at & (MetricsHeld - 1))]
                          [ValueIndex(telegram::FixedValue[i])];
        }
        Scores[static_cast<size_t>(ScoreDone & (Held - 1))] = sum;
    }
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
    const int64_t oldest = scores.Done() - FixedCharacterScores::Held;
    int periods = 1;
    while (periods < FoldPeriods &&
           from - periods * static_cast<int64_t>(PeriodSteps + MaxDriftSteps + 1) >=
               std::max<int64_t>(oldest, 0))
        ++periods;
    const int drifts = periods > 1 ? static_cast<int>(2 * MaxDriftSteps / DriftStep) + 1 : 1;
    std::vector<float> fold(PeriodSteps);
    for (int d = 0; d < drifts; ++d) {
        const double spacing = PeriodSteps + (periods > 1 ? -MaxDriftSteps + d * DriftStep : 0);
        std::fill(fold.begin(), fold.end(), 0.0f);
        for (int j = 0; j < periods; ++j) {
            const int64_t base = from - std::llround(j * spacing);
            for (int p = 0; p < PeriodSteps; ++p)
                fold[static_cast<size_t>(p)] += scores.At(base + p);
        }
        const auto top = std::max_element(fold.begin(), fold.end());
        if (*top > best.Fold) {
            best.Found = true;
            best.Fold = *top;
            best.Start = from + (top - fold.begin());
            best.Spacing = spacing;
        }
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
    const int64_t oldest = std::max<int64_t>(scores.Done() - FixedCharacterScores::Held, 0);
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
