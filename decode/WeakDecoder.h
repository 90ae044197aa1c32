#pragma once
// The weak-signal decoder of DCF39 and HGA22 time telegrams: a stage beside
// the character receiver, fed the same blanked audio, that decides whole
// 11-bit characters from their continuous-phase FSK waveforms instead of
// sample decisions.
//
// The audio is mixed to baseband at both tones; per bit and tone one complex
// correlation (integrate and dump over 60 samples) is kept on a grid of three
// samples. A character's correlation with its own waveform is the sum of its
// eleven bit correlations, each turned by the phase the space tone has run
// ahead of the rest tone since the character began; the carrier phase is free
// per character, so a small tuning error costs little. Every metric is that
// correlation's power over the character's energy: about 1 for noise, up to
// 220 for a clean character, whatever the level.
//
// Two modes:
// - Acquisition, with nothing known: the frame is found by its fixed
//   characters (68 0A 0A 68, the two zero bytes, 16), every other character
//   is the most likely of the 256 byte values (parity counts softly), and the
//   frame, its fields and their plausibility (weekday against date, summer
//   time against the date) are checked. Two such telegrams that agree with
//   each other (their stated times as far apart as their ends) are handed on,
//   never one alone.
// - Tracking, once a telegram has been handed on or accepted by the character
//   receiver: every byte of the next time telegrams is known, and their end
//   within milliseconds; the expected telegram is scored against the metrics
//   of a few milliseconds around its expected end and accepted above a
//   threshold that noise does not reach, unless one of its characters is
//   clearly another byte. The telegram number is followed once two decoded
//   telegrams have shown its step; before that it is left free.
//
// The end of a telegram is refined from the whole-telegram correlation at
// sample resolution with a parabola through the best three positions, after
// the tuning error has been measured from the characters' phases.
//
// Positions are counted in samples of 12000 frames/s since Reset().
#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace decode {

struct WeakDecoderSettings {
    double MarkHz = 2830;   // bit 1, the tone the line rests on
    double SpaceHz = 3170;  // bit 0
};

struct WeakTelegram {
    std::array<uint8_t, 16> Bytes{};
    double EndSample = 0;  // where the last stop bit ends, samples since Reset, fractional
    bool Tracked = false;  // predicted from the telegram before, not decided per character
};

// What one block brought: the telegrams to hand on, oldest first.
struct WeakDecoderResult {
    static constexpr int Capacity = 4;
    int Count = 0;
    std::array<WeakTelegram, Capacity> Telegrams{};
};

class WeakDecoder {
  public:
    static constexpr int TelegramChars = 16;
    static constexpr int TelegramSamples = TelegramChars * 660;
    // A decision waits this long after a telegram's end, so that the
    // character receiver, which recognises the end about 9 ms after it, has
    // had its chance first.
    static constexpr int DecisionDelaySamples = 240;

    explicit WeakDecoder(const WeakDecoderSettings& settings);

    // Back to the state after construction.
    void Reset();
    // One block of BlockSize samples, as the noise blanker left them.
    const WeakDecoderResult& ProcessBlock(const float* block);

    // A time telegram the character receiver accepted (16 characters), whose
    // last stop bit it reckons ended near `endSample`. It becomes the anchor
    // of tracking, and the same telegram is not handed on again.
    void NoteAcceptedTelegram(const uint8_t* bytes, double endSample);

    int64_t SamplesSeen() const { return Seen; }
    bool Tracking() const { return HaveAnchor; }
    // The tuning error measured on the decoded telegrams, Hz.
    double ToneOffsetHz() const { return OffsetHz; }

  private:
    using Complex = std::complex<float>;
    struct Pattern {                   // one character's waveform, bit by bit
        std::array<Complex, 11> Turn;  // the space tone's lead at each bit's start, conjugated
        std::array<bool, 11> Mark;
        std::array<uint8_t, 11> Tone;  // where in Bits::Tone each bit's correlation is
    };
    // The 256 byte values' patterns side by side, bit by bit, so that
    // MostLikely weighs them all in one sweep.
    struct PatternLanes {
        std::array<std::array<float, 256>, 11> Mark;  // 1 where the bit rests, else 0
        std::array<std::array<float, 256>, 11> TurnRe, TurnIm;
    };
    struct Known {  // a decided telegram
        std::array<uint8_t, 16> Bytes{};
        double End = 0;
        int64_t Utc = 0;  // stated, as UTC with a standard time one hour ahead
        bool Summer = false;
    };
    struct Bits {  // one character's bit correlations: the rest tone's, then the space tone's
        std::array<Complex, 22> Tone;
        float Energy = 0;
    };

    void Mix(const float* block);
    void CorrelateBits();
    void MeasureFixedCharacters();
    void Acquire();
    void Track();
    void TakeNote();

    Bits BitsAt(int64_t charStart) const;  // decimated index of the character's start
    // The metrics of 68, 0A, 00, 16 at a character start under each mistuned
    // guess g (at (g - 1) * 4 + value), worked out once per start.
    const float* MistunedFixed(int64_t charStart);
    static float Metric(const Bits& bits, const Pattern& pattern);
    const std::array<Pattern, 257>& PatternsFor(int guess) const;
    int MostLikely(const Bits& bits, int guess) const;
    float TelegramScore(int64_t frameStart, const std::array<uint8_t, 16>& bytes) const;

    bool TryAcquire(int64_t frameStart);
    bool Plausible(const std::array<uint8_t, 16>& bytes, Known& known) const;
    bool Predict(int steps, bool numberFree, int number, std::array<uint8_t, 16>& bytes) const;
    bool Contradicted(int64_t frameStart, const std::array<uint8_t, 16>& bytes) const;
    double RefineEnd(const std::array<uint8_t, 16>& bytes, double roughEnd, int halfWidth,
                     double guessHz = 0);
    void Anchor(const Known& known, bool numberStepSeen);
    void Release(const Known& known, bool tracked);
    bool AcceptedBefore(double end) const;

    WeakDecoderSettings Config;
    double OffsetHz = 0;
    std::array<Pattern, 257> Patterns;  // 256 byte values, then the idle group
    // The same, for a receiver mistuned by each of the acquisition's guesses.
    std::array<std::array<Pattern, 257>, 2> MistunedPatterns;
    std::vector<PatternLanes> Lanes;  // of the byte values, per guess

    // Mixers and the decimated history (three samples to a grid step).
    int64_t Seen = 0;
    std::complex<double> MarkOsc{1, 0}, SpaceOsc{1, 0};
    std::complex<double> MarkStep, SpaceStep;
    Complex MarkSum{0, 0}, SpaceSum{0, 0}, GroupLead{1, 0};
    std::vector<float> Audio;  // full rate, for refining the end
    std::vector<Complex> MarkDec, SpaceDec, LeadDec;
    std::vector<Complex> BitMark, BitSpace;
    std::vector<float> BitEnergy;
    // 68, 0A, 00, 16 at each character start, the receiver as tuned
    std::vector<std::array<float, 4>> FixedMetric;
    // The same under the mistuned guesses, worked out only where a frame
    // start screens in, and the character start each place holds
    std::vector<std::array<float, 8>> MistunedFixedMetric;
    std::vector<int64_t> MistunedFixedAt;
    // The seven fixed characters at each frame start, under the best guess
    std::vector<float> FixedScore;
    std::vector<uint8_t> FixedGuess;
    int64_t DecSeen = 0, BitsDone = 0, FixedDone = 0, ScoreDone = 0, ScoreDecided = 0;

    // Acquisition: decided telegrams waiting for one that agrees.
    std::vector<Known> Pending;

    // Tracking.
    bool HaveAnchor = false;
    Known Last;
    bool NumberStepSeen = false;
    int NextStep = 1;
    double SamplesPerSlot = 120000;  // ten seconds on the sound card's clock

    // Telegrams accepted by the character receiver, for the anchor and against doubles.
    bool NotePending = false;
    std::array<uint8_t, 16> NoteBytes{};
    double NoteEnd = 0;
    std::array<double, 4> AcceptedEnds{};
    int AcceptedCount = 0;

    // Refinement scratch, sized once.
    std::vector<std::complex<double>> MarkPrefix, SpacePrefix;

    WeakDecoderResult Result;
};

}  // namespace decode
