#pragma once
// What one 10 s period's telegram says, once its place is known: the bit
// correlations of its sixteen characters, the tuning guess its fixed
// characters fit best, the character SNR they show, and from these the
// likelihood of every byte value at every position (a Rician model: the
// metric of the character sent is a non-central chi-square of two degrees of
// freedom, scaled so that noise alone has mean 1).
//
// The SNR is never overstated, since that would overstate the evidence: it
// is the lower of the period's own and the mean of the periods around it,
// rounded down to 0.5 dB.
#include <array>
#include <cstdint>

#include "decode/BitGrid.h"
#include "decode/TelegramLikelihood.h"

namespace decode {

struct PeriodRecord {
    int64_t Start = 0;          // grid step of the first character
    double RoughEnd = 0;        // sample where the last stop bit ends, to a grid step
    int Guess = 0;              // the tuning guess the fixed characters fit best
    double FixedMean = 0;       // their mean metric at that guess
    double Snr = 0;             // the character SNR the likelihoods assume (linear)
    bool TimeTelegram = false;  // every fixed character reads as itself (see Weigh)
    bool AudioHeld = false;     // its samples are kept for its end
    std::array<CharacterBits, grid::TelegramChars> Bits{};
    TelegramLikelihood Likelihood{};  // zero, no evidence, unless TimeTelegram
};

// Reads the period whose telegram starts at grid step `start` (the grid must
// hold it) into `period`.
void ReadPeriod(const BitGrid& grid, const CharacterPatterns& patterns, int64_t start,
                PeriodRecord& period);

// The character SNR the fixed characters' mean metric shows.
double SnrOfMetric(double meanMetric);
// Rounded down to a multiple of 0.5 dB.
double RoundedDownSnr(double snr);

// The likelihoods at the SNR that the period and `windowSnr` allow. A period
// in which one of the fixed characters clearly reads as another byte is no
// time telegram: it gets no evidence.
void Weigh(PeriodRecord& period, const CharacterPatterns& patterns, double windowSnr);

}  // namespace decode
