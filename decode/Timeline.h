#pragma once
// Which time the audio supports, period by period, and which telegrams may
// be handed on. Every whole second handed on is read from the audio:
//
// - A timeline (the time one period states; every later period states 10 s
//   more) comes from two telegrams the character receiver decoded that agree
//   in time and spacing, or from a first fix: the evidence of up to
//   MaxWindow periods, summed for every time at once, puts one time ahead of
//   all others together by FixNats, every constant field supports it and the
//   telegrams' places are no chance of noise.
// - A period's telegram is handed on only when the audio from that period to
//   the newest one supports the timeline, with its telegram numbers, over
//   every other time and number by ConfirmNats, and the period on its own
//   holds the telegram. A time the air has jumped from can therefore not be
//   confirmed after the jump, however strong the periods before it were.
//   Telegrams thus wait for the periods after them: at -9 dB about a minute.
// - A timeline not confirmed for MaxDelay periods is let go; the search for
//   a first fix resumes with the periods since the last confirmed one.
//
// Periods are numbered along one grid of places: number n + 1 is the period
// 10 s after n on the air.
#include <cstdint>
#include <vector>

#include "decode/BitGrid.h"
#include "decode/HypothesisCalendar.h"
#include "decode/PeriodEvidence.h"
#include "decode/TimeEvidence.h"
#include "decode/TimeTelegram.h"

namespace decode {

class Timeline {
  public:
    // The longest window searched for a first fix: about eleven minutes.
    static constexpr int MaxWindow = 64;
    // How long a telegram may wait for the periods after it to confirm it
    // (2 min 40 s), and how long a timeline is followed without any
    // confirmation before it is let go.
    static constexpr int MaxDelay = 16;
    // A first fix: the best time leads all 5e9 others (3.2e8 times, 16
    // numbers) together by this much, log posterior odds under a flat prior:
    // a wrong one with a chance below e^-45 (3e-20) per decision, below 1e-9
    // even at a decision every 10 s for a thousand years.
    static constexpr double FixNats = 45;
    // Confirming a timeline fixed before the periods that confirm it. Where
    // the air states another time T, the evidence of the timeline exceeds
    // T's by this much with a chance below e^-14 (8e-7): the likelihood
    // ratio's bound, whatever the signal. After the time on the air jumps,
    // at most 2 MaxDelay tests meet periods the timeline no longer holds
    // before it is let go, so a jump ends in a wrong telegram with a chance
    // below 3e-5 (and the air's time does not jump).
    static constexpr double ConfirmNats = 14;
    // A telegram is present in its own period: its likelihood against noise
    // alone, which noise reaches with a chance below e^-10.
    static constexpr double PresenceNats = 10;
    // The places of the telegrams are searched over; noise puts a fold this
    // high anywhere with a chance below 1e-9.
    static constexpr double PlaceLogChance = -20.7;  // ln 1e-9

    struct Confirmed {
        int64_t Number = 0;  // the period
        telegram::Bytes Bytes{};
    };
    // How much audio is kept around a telegram, for its end.
    static constexpr int AudioMargin = 64;
    static constexpr int AudioSamples = grid::TelegramSamples + 2 * AudioMargin;

    explicit Timeline(int utcOffsetHours);

    void Reset();
    // The places no longer follow the old grid: what was held is dropped.
    void NewGrid();

    // Period `number` is read in two steps: its record and its audio (from
    // sample AudioFirst(), AudioSamples of them) are filled in place, then
    // Add() weighs it. Numbers rise by one, or jump over periods nothing was
    // read of. `placeLogChance`: how likely noise would have put the
    // telegrams where the grid of places lies. Add appends the telegrams now
    // confirmed, oldest first.
    PeriodRecord& RecordFor(int64_t number);
    float* AudioFor(int64_t number);
    void Add(int64_t number, double placeLogChance, std::vector<Confirmed>& confirmed);
    // The character receiver decoded period `number` as the telegram `bytes`
    // stating `utc`. Call before the period is added.
    void NoteDecoded(int64_t number, const telegram::Bytes& bytes, int64_t utc);

    // A period still held, and its audio while a telegram of it may be
    // handed on; null otherwise.
    const PeriodRecord* Period(int64_t number) const;
    const float* Audio(int64_t number) const;

    bool Tracking() const { return Have && Following; }
    // While searching: the best time's lead over the second (nats) and the
    // periods weighed.
    double Evidence() const { return LastEvidence; }
    int Weighed() const { return Following ? 0 : Window.Size(); }

  private:
    // A period as the timeline keeps it, in a ring of the last MaxWindow +
    // MaxDelay periods.
    struct Held {
        int64_t Number = -1;
        bool Read = false;     // added
        bool Pending = false;  // waiting for confirmation
        bool Decoded = false;  // by the character receiver, as this:
        int64_t DecodedUtc = 0;
        PeriodRecord Record;
    };
    static constexpr int HeldPeriods = MaxWindow + MaxDelay + 1;
    static constexpr int AudioPeriods = MaxDelay + 2;
    struct Line {
        int64_t Number = 0;    // a period of the timeline
        int64_t Utc = 0;       // the time it states
        int NumberOffset = 0;  // telegram number of period n: (NumberOffset + n) & 15
    };

    int64_t UtcOf(int64_t number) const { return Anchor.Utc + 10 * (number - Anchor.Number); }
    int NumberOf(int64_t number) const {
        return static_cast<int>((Anchor.NumberOffset + number) & 15);
    }
    // The evidence a period brings to a window: none when nothing was read,
    // no time telegram was there, or the receiver read another time there.
    const TelegramLikelihood& EvidenceOf(int64_t number, bool confirming) const;
    void SearchFirstFix(double placeLogChance, std::vector<Confirmed>& confirmed);
    bool ConstantFieldsAgree(const TimeHypothesis& best) const;
    // Hands on the oldest waiting telegrams the periods after them confirm,
    // and gives up those that waited MaxDelay periods.
    void ConfirmOldest(std::vector<Confirmed>& confirmed);
    bool Confirms(int64_t number);
    // How far the timeline leads every other time and number over the
    // periods from `from` to the newest at least (a bound, without a search).
    double LeadBound(int64_t from) const;
    // The timeline's telegram against noise alone in its own period, nats.
    double Presence(int64_t number) const;
    int64_t WindowOldest() const;
    // The window anew, from period `from` (at most MaxWindow back) to Newest.
    void Rebuild(int64_t from);
    void StartFollowing(const Line& line, int64_t confirmedAt);
    void LetGo();
    // The ring's slot for a period, made its own.
    Held& Slot(int64_t number);
    const Held* Find(int64_t number) const;

    HypothesisCalendar Calendar;
    int UtcOffset;
    // Searching, the periods weighed for a first fix; following, those from
    // the oldest telegram waiting for confirmation.
    EvidenceWindow Window;
    TimeSearch Search;
    TelegramLikelihood Nothing{};

    std::vector<Held> Periods;
    std::vector<std::vector<float>> Audios;  // the last AudioPeriods periods
    bool Have = false;                       // a timeline
    bool Following = false;                  // confirmed within MaxDelay periods
    Line Anchor;
    int64_t LastConfirmed = 0;
    int64_t Newest = 0;
    bool Any = false;  // a period has been added
    double LastEvidence = 0;
};

}  // namespace decode
