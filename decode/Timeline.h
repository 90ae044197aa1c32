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
//   the newest one supports the timeline over every other time by
//   ConfirmNats, states the telegram number likewise, and the period on its
//   own holds the telegram. A time the air has jumped from can therefore not
//   be confirmed after the jump, however strong the periods before it were.
// - A timeline not confirmed for MaxDelay periods is let go; the search for
//   a first fix resumes with the periods since the last confirmed one.
//
// Periods are numbered along one grid of places: number n + 1 is the period
// 10 s after n on the air.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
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
    // How long a telegram may wait for the periods after it to confirm it,
    // and how long a timeline is followed without any confirmation.
    static inline int MaxDelay = 16;
    // A first fix: the best time leads all 3.2e8 others together by this
    // much (log posterior odds), so that even a decision every period for
    // decades errs with a chance below 1e-9.
    static constexpr double FixNats = 45;
    // Confirming a timeline fixed before the periods that confirm it: a
    // wrong one leads the time really sent by this much with a chance below
    // e^-20 (2e-9), whatever the signal.
    static inline double ConfirmNats = 14;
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

    Timeline(int utcOffsetHours);

    void Reset();
    // The places no longer follow the old grid: what was held is dropped.
    void NewGrid();

    // The period `number` has been read (numbers rise by one, or jump over
    // periods nothing was read of). `placeLogChance`: how likely noise would
    // have put the telegrams where the grid of places lies. Appends the
    // telegrams now confirmed, oldest first.
    void Add(int64_t number, PeriodRecord period, double placeLogChance,
             std::vector<Confirmed>& confirmed);
    // The character receiver decoded period `number` as the telegram `bytes`
    // stating `utc`. Call before the period is added.
    void NoteDecoded(int64_t number, const telegram::Bytes& bytes, int64_t utc);

    // A period still held (its audio for the end), or null.
    const PeriodRecord* Period(int64_t number) const;

    bool Tracking() const { return Have && Following; }
    // While searching: the best time's lead over the second (nats) and the
    // periods weighed.
    double Evidence() const { return LastEvidence; }
    int Weighed() const { return Following ? 0 : Window.Size(); }

  private:
    struct Held {
        PeriodRecord Record;
        bool Pending = false;
    };
    struct Decoded {
        telegram::Bytes Bytes{};
        int64_t Utc = 0;
    };
    struct Line {
        int64_t Number = 0;  // a period of the timeline
        int64_t Utc = 0;     // the time it states
        int NumberOffset = 0;  // telegram number of period n: (NumberOffset + n) & 15
    };

    int64_t UtcOf(int64_t number) const { return Anchor.Utc + 10 * (number - Anchor.Number); }
    int NumberOf(int64_t number) const { return static_cast<int>((Anchor.NumberOffset + number) & 15); }
    // The evidence a period brings to a window: none when nothing was read,
    // no time telegram was there, or the receiver read another time there.
    const TelegramLikelihood& EvidenceOf(int64_t number, bool confirming) const;
    void SearchFirstFix(double placeLogChance, std::vector<Confirmed>& confirmed);
    bool ConstantFieldsAgree(const TimeHypothesis& best) const;
    // Hands on the oldest waiting telegrams the window confirms, and gives
    // up those that waited MaxDelay periods.
    void ConfirmOldest(std::vector<Confirmed>& confirmed);
    int64_t WindowOldest() const;
    // The window anew, from period `from` (at most MaxWindow back) to Newest.
    void Rebuild(int64_t from);
    void StartFollowing(const Line& line, int64_t confirmedAt);
    void LetGo();
    void Prune();

    HypothesisCalendar Calendar;
    int UtcOffset;
    // Searching, the periods weighed for a first fix; following, those from
    // the oldest telegram waiting for confirmation.
    EvidenceWindow Window;
    TimeSearch Search;
    TelegramLikelihood Nothing{};

    std::map<int64_t, Held> Periods;
    std::map<int64_t, Decoded> DecodedPeriods;
    bool Have = false;       // a timeline
    bool Following = false;  // confirmed within MaxDelay periods
    Line Anchor;
    int64_t LastConfirmed = 0;
    int64_t Newest = 0;
    bool Any = false;  // a period has been added
    double LastEvidence = 0;
};

}  // namespace decode
