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
#include <cstdint>
#include <vector>

#include "decode/BitGrid.h"

namespace decode {

class FixedCharacterScores {
  public:
    static constexpr int64_t Held = 1 << 18;  // 6.5 periods of grid steps

    FixedCharacterScores();
    void Reset();
    // Scores every step the grid now allows.
    void Update(const BitGrid& grid, const CharacterPatterns& patterns);
    // Scores are known for the steps below Done().
    int64_t Done() const { return ScoreDone; }
    bool Holds(int64_t step) const {
        return step >= 0 && step >= ScoreDone - Held && step < ScoreDone;
    }
    float At(int64_t step) const { return Scores[static_cast<size_t>(step & (Held - 1))]; }

  private:
    std::vector<std::array<float, 4>> Metrics;  // of 68, 0A, 00, 16 at each character start
    std::vector<float> Scores;
    int64_t MetricDone = 0, ScoreDone = 0;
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

    // The best start among the `PeriodSteps` steps from `from`, folded with
    // the periods before it (as many as are held, at most FoldPeriods), over
    // every spacing.
    static TelegramPlace Search(const FixedCharacterScores& scores, int64_t from);
    // The best start within `halfWidth` steps of `expected`, folded over
    // spacings within `driftRange` steps of `spacing`: following a place
    // already found.
    static TelegramPlace Near(const FixedCharacterScores& scores, double expected, double spacing,
                              int halfWidth, double driftRange);
    // ln P(X >= sum) for X the sum of `terms` exponentials of mean 1 (a
    // Chernoff bound, never below the truth).
    static double LogTail(double sum, int terms);
};

}  // namespace decode
