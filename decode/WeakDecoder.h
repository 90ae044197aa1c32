#pragma once
// The weak-signal decoder of DCF39 and HGA22 time telegrams: a stage beside
// the character receiver, fed the same blanked audio, that decides whole
// telegrams from whole characters' waveforms instead of sample decisions.
//
// Its parts, in the order a block meets them:
// - BitGrid: both tones mixed to baseband, bit correlations on a grid of
//   three samples, the metric of any character at any step;
// - FixedCharacterScores and TelegramPlaces: where in the 10 s cycle the
//   telegrams start, from their fixed characters folded over periods;
// - PeriodEvidence: one period's telegram read at its place, as the
//   likelihood of every byte value at every position;
// - Timeline: which time those likelihoods support, for every time at once
//   (TimeEvidence), the first fix, and the confirmation of each telegram
//   before it is handed on;
// - EndRefiner: the end of a telegram handed on, to a fraction of a sample.
//
// The character receiver tells it of every time telegram it accepts: two of
// them that agree give a timeline too, and the weak decoder does not hand
// their periods on again. It decides 20 ms after a telegram's end, so the
// receiver, which recognises the end about 9 ms after it, always goes first.
//
// Positions are counted in samples of 12000 frames/s since Reset().
#include <array>
#include <cstdint>
#include <vector>

#include "decode/BitGrid.h"
#include "decode/EndRefinement.h"
#include "decode/Stations.h"
#include "decode/TelegramPlaces.h"
#include "decode/Timeline.h"

namespace decode {

struct WeakDecoderSettings {
    double MarkHz = StartDial.LowerToneHz;             // bit 1, the tone the line rests on
    double SpaceHz = StartDial.UpperToneHz;            // bit 0
    int UtcOffsetHours = config::DefaultEuGmtTimeDif;  // EU_GMT_TIME_DIF
};

struct WeakTelegram {
    std::array<uint8_t, 16> Bytes{};
    double EndSample = 0;  // where the last stop bit ends, samples since Reset, fractional
};

// What one block brought: the telegrams to hand on, oldest first.
struct WeakDecoderResult {
    static constexpr int Capacity = Timeline::MaxDelay + 8;
    int Count = 0;
    std::array<WeakTelegram, Capacity> Telegrams{};
};

class WeakDecoder {
  public:
    static constexpr int TelegramChars = grid::TelegramChars;
    static constexpr int TelegramSamples = grid::TelegramSamples;
    // A decision waits this long after a telegram's end, so that the
    // character receiver has had its chance first.
    static constexpr int DecisionDelaySamples = 240;

    explicit WeakDecoder(const WeakDecoderSettings& settings);
    WeakDecoder(const WeakDecoder&) = delete;
    WeakDecoder& operator=(const WeakDecoder&) = delete;

    // Back to the state after construction.
    void Reset();
    // One block of BlockSize samples, as the noise blanker left them.
    const WeakDecoderResult& ProcessBlock(const float* block);

    // A time telegram the character receiver accepted (16 characters), whose
    // last stop bit it reckons ended near `endSample`.
    void NoteAcceptedTelegram(const uint8_t* bytes, double endSample);

    const WeakDecoderSettings& Settings() const { return Config; }
    int64_t SamplesSeen() const { return Grid.SamplesSeen(); }
    bool Tracking() const { return Line.Tracking(); }
    // The tuning error measured on the telegrams, Hz.
    double ToneOffsetHz() const { return Grid.OffsetHz(); }
    // While searching: how far the best time leads the next (nats), what a
    // first fix needs, and how many periods are weighed.
    double Evidence() const { return Line.Evidence(); }
    static constexpr double EvidenceNeeded() { return Timeline::FixNats; }
    int PeriodsWeighed() const { return Line.Weighed(); }

  private:
    void TakeNote();
    void FindPlaces();
    void FollowPlaces();
    // Following places the receiver's telegrams set, or followed long
    // enough to be settled, only the stretches around the telegrams are
    // mixed and scored. Places found in weak audio are followed on every
    // score until then: when they fade, the search starts again with all of
    // the periods held.
    bool Windowed() const;
    bool GridWanted() const;
    // The places have been followed long enough for the spacing to be
    // known to a step a period; how far it may stray until then.
    bool Settled() const;
    double Drift() const;
    // Follow the places from a telegram starting at `start`, period `number`.
    void LockAt(int64_t start, double spacing, double logChance, int64_t number, bool decoded);
    void Place(int64_t start, int64_t number);
    void Release(const std::vector<Timeline::Confirmed>& confirmed);
    // The period a telegram starting at `start` belongs to, when it lies on
    // the grid of places.
    bool NumberOf(int64_t start, int64_t& number) const;

    WeakDecoderSettings Config;
    CharacterPatterns Patterns;
    BitGrid Grid;
    FixedCharacterScores Scores;
    TelegramPlaces Places;
    EndRefiner Refiner;
    Timeline Line;

    // The grid of places: the last telegram placed and the spacing; Locked
    // while the places are being followed.
    bool HaveGrid = false;
    bool Locked = false;
    bool FromDecoded = false;  // the grid set by a telegram the receiver decoded
    int64_t LastStart = 0;
    int64_t LastNumber = 0;
    double Spacing = grid::PeriodSteps;
    double LockLogChance = 0;
    int Faint = 0;          // places in a row where the fold said little
    int Followed = 0;       // places found since the grid was set
    int64_t NextFrame = 0;  // searching: the next 10 s of starts to look at
    // The character SNR of the periods around one: the mean of the last few.
    std::array<double, 16> RecentFixedMeans{};
    size_t RecentCount = 0;

    std::vector<float> NoteAudio;
    bool NotePending = false;
    std::array<uint8_t, 16> NoteBytes{};
    double NoteEnd = 0;

    std::vector<Timeline::Confirmed> Confirmed;
    WeakDecoderResult Result;
};

}  // namespace decode
