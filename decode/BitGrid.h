#pragma once
// Soft metrics of whole 11-bit characters over a grid of three samples.
//
// The audio is mixed to baseband at both tones and summed three samples at a
// time; per bit and tone one complex correlation (integrate and dump over
// 60 samples) is kept for every grid step. A character's correlation with its
// own waveform is the sum of its eleven bit correlations, each turned by the
// phase the space tone has run ahead of the rest tone since the character
// began; the carrier phase is free per character, so a small tuning error
// costs little. A metric is that correlation's power over the character's
// energy at the rest tone: exponentially distributed with mean 1 for noise,
// about 1 + the character's SNR for the character sent, up to 220 for a clean
// one.
//
// Positions: samples at 12000 frames/s and grid steps of three samples, both
// counted since Reset().
#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "platform/WideLoops.h"

namespace decode {

namespace grid {
constexpr int Step = 3;  // samples
constexpr int BitSamples = 60;
constexpr int BitSteps = BitSamples / Step;
constexpr int CharSamples = 11 * BitSamples;
constexpr int CharSteps = 11 * BitSteps;
constexpr int TelegramChars = 16;
constexpr int TelegramSamples = TelegramChars * CharSamples;
constexpr int TelegramSteps = TelegramChars * CharSteps;
constexpr int PeriodSteps = 40000;  // 10 s on a sound card that keeps time
}  // namespace grid

// One character's eleven bit correlations: the rest tone's, then the space tone's.
struct CharacterBits {
    std::array<std::complex<float>, 22> Tone{};
    float Energy = 0;
};

// Every byte value's waveform (and the idle group's, all bits resting) as
// the receiver expects it, tuned and mistuned by a few hertz either way.
class CharacterPatterns {
  public:
    static constexpr int Guesses = 3;
    static constexpr int Idle = 256;   // the line at rest: every bit at the rest tone
    static constexpr int Space = 257;  // a steady space tone: every bit there
    // The tuning error each guess assumes.
    static double GuessHz(int guess);

    CharacterPatterns(double markHz, double spaceHz);

    float Metric(const CharacterBits& bits, int value, int guess = 0) const;
    // The metrics of `valueCount` values (tuned, at most MaxRunValues) at
    // `count` consecutive character starts from `charStart`, into
    // metrics[0..valueCount): the same sums in the same order as Metric, a
    // start per lane, the grid read once for all of them.
    static constexpr int MaxRunValues = 6;
    HORAVEX_WIDE_LOOPS void RunMetrics(const class BitGrid& grid, const int* values, int valueCount,
                                       int64_t charStart, int count, float* const* metrics) const;
    // The metrics of all 256 byte values at once.
    void AllMetrics(const CharacterBits& bits, int guess, float* metrics) const;
    // Whether bit k (0 start .. 10 stop) of a value rests at the mark tone.
    bool Rests(int value, int k) const { return Patterns[0][value].Mark[k]; }
    // The space tone's lead at the start of bit k, conjugated.
    std::complex<float> Turn(int value, int k) const { return Patterns[0][value].Turn[k]; }

  private:
    struct Pattern {
        std::array<std::complex<float>, 11> Turn;
        std::array<bool, 11> Mark;
        std::array<uint8_t, 11> Tone;  // where in CharacterBits::Tone each bit's correlation is
    };
    // The byte values side by side, bit by bit, for AllMetrics.
    struct Lanes {
        std::array<std::array<float, 256>, 11> Mark;  // 1 where the bit rests, else 0
        std::array<std::array<float, 256>, 11> TurnRe, TurnIm;
    };
    std::array<std::array<Pattern, Space + 1>, Guesses> Patterns;
    std::array<Lanes, Guesses> ByLane;
};

class BitGrid {
  public:
    // How far back bit correlations and audio are held.
    static constexpr int64_t HeldSteps = 1 << 17;  // 32.8 s
    static constexpr int64_t HeldSamples = 1 << 18;

    BitGrid(double markHz, double spaceHz);

    void Reset();
    // One block of samples, as the noise blanker left them. When nothing
    // will look at this stretch (`wanted` false) only its audio is kept and
    // the mixers run on: the bit correlations start afresh after it.
    void Process(const float* block, int count, bool wanted = true);

    int64_t SamplesSeen() const { return Seen; }
    // Characters may be read at grid steps from ValidFrom() on and below
    // StepsReady() - CharSteps.
    int64_t StepsReady() const { return BitsDone; }
    int64_t ValidFrom() const { return Valid; }
    bool Holds(int64_t charStart) const {
        return charStart >= Valid && charStart >= BitsDone - HeldSteps + grid::CharSteps &&
               charStart + grid::CharSteps <= BitsDone;
    }
    CharacterBits At(int64_t charStart) const;
    // One tone's correlations (0 the rest tone, 1 the space tone) and the
    // bits' energy at a step, for metrics worked out many steps at a time.
    const float* ToneRe(int tone) const { return BitRe[static_cast<size_t>(tone)].data(); }
    const float* ToneIm(int tone) const { return BitIm[static_cast<size_t>(tone)].data(); }
    const float* Energies() const { return BitEnergy.data(); }
    static size_t Slot(int64_t step) { return static_cast<size_t>(step & (HeldSteps - 1)); }

    // The mixers follow the tones moved by `offsetHz` from the next sample on.
    void Retune(double offsetHz);
    double OffsetHz() const { return Offset; }

    // `count` samples from sample `from`, when still held.
    bool CopyAudio(int64_t from, int64_t count, float* out) const;

  private:
    // The block's samples, made finite, into Clean and the audio kept.
    void Keep(const float* block, int count);
    HORAVEX_WIDE_LOOPS void Mix(const float* block, int count);
    void CorrelateBits();

    double MarkHz, SpaceHz, Offset = 0;
    int64_t Seen = 0;
    std::complex<double> MarkOsc{1, 0}, SpaceOsc{1, 0}, MarkStep, SpaceStep;
    // The oscillators' turns since a block's first sample, and a block's
    // products, per tone.
    static constexpr int MaxBlock = 1200;
    std::array<double, MaxBlock> MarkTurnRe, MarkTurnIm, SpaceTurnRe, SpaceTurnIm;
    std::array<std::array<float, MaxBlock>, 2> MixedRe, MixedIm;
    std::array<float, MaxBlock> LeadRe, LeadIm, Clean;
    std::complex<float> MarkSum{0, 0}, SpaceSum{0, 0}, GroupLead{1, 0};
    std::vector<float> Audio;
    // The decimated mix, kept only until the bit sums have taken it.
    std::vector<std::complex<float>> MarkDec, SpaceDec, LeadDec;
    std::array<std::vector<float>, 2> BitRe, BitIm;  // per tone
    std::vector<float> BitEnergy;
    int64_t DecSeen = 0, BitsDone = 0, Valid = 0;
};

}  // namespace decode
