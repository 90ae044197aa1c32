#pragma once
// Where in the 10 s cycle the time telegrams start. Every time telegram
// carries eight fixed characters (68 0A 0A 68, 00 00 00, 16); their metrics,
// summed for a telegram starting at each grid step, score every step. Noise
// scores like a sum of eight exponentials of mean 1; a carrier at the rest
// tone scores no more, since its characters do not have the fixed
// characters' waveforms.
//
// Telegrams come exactly 10 s apart on the air, so the scores of the same
// place in successive periods add up; a sound card whose clock is off moves
// that place by up to 8 steps a period (200 ppm), so the fold tries every
// spacing in that range.
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "decode/BitGrid.h"

namespace decode {

class FixedCharacterScores {
  public:
    static constexpr int64_t Held = 1 << 18;  // 6.5 periods of grid steps

    FixedCharacterScores();
    void Reset();
    // Scores every step the grid now allows, from where it last did (or
    // from where the grid's correlations start afresh).
    void Update(const BitGrid& grid, const CharacterPatterns& patterns);
    // Scores the steps from `from` to `to` only, when the grid holds their
    // telegrams: following the places, nothing else is looked at.
    bool ScoreAround(const BitGrid& grid, const CharacterPatterns& patterns, int64_t from,
                     int64_t to);
    // Scores are known, step by step, for the steps from ValidFrom() and
    // below Done().
    int64_t Done() const { return ScoreDone; }
    int64_t ValidFrom() const { return Valid; }
    bool Holds(int64_t step) const {
        return step >= Valid && step >= ScoreDone - Held && step < ScoreDone;
    }
    float At(int64_t step) const { return Scores[static_cast<size_t>(step & (Held - 1))]; }
    // Adds the scores of `count` steps from `step` (all held) to `sums`.
    void AddTo(int64_t step, int count, float* sums) const;
    // The largest score of `count` steps from `step` (all held).
    float MaxOver(int64_t step, int count) const;

  private:
    // The metrics of `valueCount` values (at most four) at `count`
    // character starts (at most MaxAround) from `charStart`, each 0 where
    // the line at rest or a steady space tone fits as well: the better of
    // those goes to Ceiling.
    void GatedMetrics(const BitGrid& grid, const CharacterPatterns& patterns, const int* values,
                      int valueCount, int64_t charStart, int count, float* const* metrics);

    // The metrics of 68, 0A, 00, 16 at each character start, per value.
    std::array<std::vector<float>, 4> Metrics;
    std::vector<float> Scores;
    std::vector<float> Around, AroundMetrics, SteadyMetrics, Ceiling;  // scratch
    int64_t MetricDone = 0, ScoreDone = 0, Valid = 0;
};

struct TelegramPlace {
    bool Found = false;
    int64_t Start = 0;                   // grid step of the newest telegram's first character
    double Spacing = grid::PeriodSteps;  // grid steps from one telegram to the next
    double Fold = 0;                     // the scores summed over the periods
    int Periods = 0;
    // ln of the chance that noise alone scores so high anywhere searched.
    double LogChance = 0;
};

class TelegramPlaces {
  public:
    static constexpr int FoldPeriods = 6;
    static constexpr double MaxDriftSteps = 8;  // 200 ppm of a period

    TelegramPlaces() : Fold(FoldTile) {}

    // The best start among the `PeriodSteps` steps from `from`, folded with
    // the periods before it (as many as are held, at most FoldPeriods), over
    // every spacing. Starts whose fold cannot reach `logChance` are passed
    // over unfolded: where none can, nothing is found.
    TelegramPlace Search(const FixedCharacterScores& scores, int64_t from,
                         double logChance = std::numeric_limits<double>::infinity());
    // The best start within `halfWidth` steps of `expected`, folded over
    // spacings within `driftRange` steps of `spacing`: following a place
    // already found.
    static TelegramPlace Near(const FixedCharacterScores& scores, double expected, double spacing,
                              int halfWidth, double driftRange);
    // ln P(X >= sum) for X the sum of `terms` exponentials of mean 1 (a
    // Chernoff bound, never below the truth).
    static double LogTail(double sum, int terms);

  private:
    // The least fold of `terms` scores whose LogTail is at most `logTail`.
    static double FoldFor(double logTail, int terms);
    // Whether a start among FoldTile from `first` may fold to `needed` over
    // `periods` at some spacing: a bound from the largest scores in reach.
    static bool MayReach(const FixedCharacterScores& scores, int64_t first, int periods,
                         double needed);

    // Spacings tried, in steps either side of a period: fine enough that the
    // folded places stray by at most a step and a half over FoldPeriods.
    static constexpr double DriftStep = 0.5;
    static constexpr int Drifts = static_cast<int>(2 * MaxDriftSteps / DriftStep) + 1;
    static constexpr int FoldTile = 1000;  // starts folded at once
    static_assert(grid::PeriodSteps % FoldTile == 0 && FoldTile % 8 == 0);
    std::vector<float> Fold;  // one tile of starts
};

}  // namespace decode
